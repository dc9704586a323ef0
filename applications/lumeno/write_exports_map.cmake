# cmake -DTABLE=<lumeno_host_interface.h> -DOUTPUT=<exports.map> -P write_exports_map.cmake
# Writes liblumeno.so's version script from the export table: the host's
# functions global, everything else local.
# The table's lines end in a backslash, which would escape the separators of
# a CMake list of lines: the names are matched in the whole text instead.
file(READ ${TABLE} table)
string(REGEX MATCHALL "\n[ ]+X\\([A-Za-z0-9_]+," rows "${table}")
set(names "")
foreach(row ${rows})
  string(REGEX REPLACE "\n[ ]+X\\(([A-Za-z0-9_]+)," "\\1" name "${row}")
  string(APPEND names "    ${name};\n")
endforeach()
if(NOT names)
  message(FATAL_ERROR "no exports found in ${TABLE}")
endif()
set(text "/* liblumeno.so exports the host's functions and nothing else. Written from\n   ${TABLE}. */\n{\n  global:\n${names}  local:\n    *;\n};\n")
# Left as it is when unchanged, so the library is not linked again for nothing.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
