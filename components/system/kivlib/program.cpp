/*
 * Holds the installed Program description in one atomic pointer, and answers this build's version
 * from compiled-in constants whatever is installed.
 */
#include "kivlib/program.h"

#include "kivlib/build_version.h"

#include <atomic>

namespace kiv {

namespace {

constexpr software_id kBuildVersion = {kBuildMajor, kBuildMinor, kBuildPatch, kBuildNumber, kBuildBeta};

std::atomic<const Program*> g_program{nullptr};

} // namespace

const Program* Program::Get()
{
    return g_program.load(std::memory_order_acquire);
}

bool Program::Exists()
{
    return Get() != nullptr;
}

wstring Program::GetName()
{
    const Program* program = Get();
    return program == nullptr ? wstring() : program->Name();
}

software_id Program::GetSoftwareId()
{
    return kBuildVersion;
}

void Program::Install(const Program* program)
{
    // Release pairs with the acquire in Get, so a reader that sees the pointer also sees the
    // fields of the description.
    g_program.store(program, std::memory_order_release);
}

} // namespace kiv
