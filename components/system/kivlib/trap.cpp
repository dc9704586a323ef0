#include "kivlib/trap.h"

#include "os/debug_output.h"

#include <cstdlib>
#include <string>

namespace kiv {

void Trap(const char* checkText, int line, const char* fileText)
{
    std::string report = "Error:  ";
    report += checkText;
    report += "\nFile:  ";
    report += fileText;
    report += ", Line:  ";
    report += std::to_string(line);
    report += '\n';
    Os::OutputDebugStringA(report.c_str());
    std::abort();
}

} // namespace kiv
