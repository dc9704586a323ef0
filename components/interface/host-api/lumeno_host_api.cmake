# lumeno_host_tool(<target>): a program that loads liblumeno.so as a host does,
# with lumeno_host_api.h. It links only the loader. When the tree builds the
# library, its file is the program's last default to look at
# (LUMENO_LIBRARY_PATH), and building the program builds the library first;
# that is looked up once every directory is read, so the order of the
# add_subdirectory lines does not matter.
function(lumeno_host_tool target)
  target_link_libraries(${target} PRIVATE lumeno_host_interface)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  # A deferred call reads its arguments when it runs: the name goes in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL lumeno_host_tool_find_library [[${target}]])")
endfunction()

function(lumeno_host_tool_find_library target)
  if(TARGET lumeno)
    target_compile_definitions(${target} PRIVATE LUMENO_LIBRARY_PATH="$<TARGET_FILE:lumeno>")
    add_dependencies(${target} lumeno)
  endif()
endfunction()
