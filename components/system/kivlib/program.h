#pragma once
// The description of the running program. A host framework may install one;
// this library never does, so code that prints the program's name leaves it
// out when there is none.

#include "kivlib/software_id.h"
#include "kivlib/string.h"

namespace kiv {

class Program {
public:
    Program(wstring name, software_id version) : m_name(std::move(name)), m_version(version) {}

    const wstring& Name() const { return m_name; }
    const software_id& Version() const { return m_version; }

    // The installed description, or null.
    static const Program* Get();
    static bool Exists();
    // The installed description's name; empty when there is none.
    static wstring GetName();
    // This build's own version, whether or not a description is installed.
    static software_id GetSoftwareId();

    // For a host framework: installs the description (null removes it). The
    // caller keeps it alive while it is installed.
    static void Install(const Program* program);

private:
    wstring m_name;
    software_id m_version;
};

} // namespace kiv
