// The module/version line of the trace header and the machine log: the program's path, then
// product name, build number and build date as the build recorded them.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/trace_log.h"

#ifndef VEXA_PRODUCT_NAME
#define VEXA_PRODUCT_NAME ""
#endif
#ifndef VEXA_BUILD_NUMBER
#define VEXA_BUILD_NUMBER ""
#endif
#ifndef VEXA_BUILD_DATE
#define VEXA_BUILD_DATE ""
#endif

namespace {

constexpr size_t kInfoTextLimit = 511;

const char* OrDefault(const char* value, const char* fallback) { return value[0] != '\0' ? value : fallback; }

}  // namespace

std::string FormatModuleVersionInfo() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    path[n] = '\0';
    std::string text = "Module: ";
    text += path;
    text += '\n';
    text += OrDefault(VEXA_PRODUCT_NAME, "Product Name not found");
    text += ' ';
    text += OrDefault(VEXA_BUILD_NUMBER, "Build Number not found");
    text += " (";
    text += OrDefault(VEXA_BUILD_DATE, "Build Date not found");
    text += ")\n";
    if (text.size() > kInfoTextLimit)
        text.resize(kInfoTextLimit);
    return text;
}

size_t FormatModuleVersionInfo(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return 0;
    const std::string text = FormatModuleVersionInfo();
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}
