// The argument rule the small tools share: "--help" (or "-h") prints the usage on standard output
// and ends the tool with 0; any other argument that begins with '-' (but "-" alone) is an unknown
// option, named with the usage on standard error, and ends it with 2, so a mistyped option never
// becomes the name of a file written. "--" ends the options: what follows is taken as it stands.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tool_arguments {

inline constexpr int kUsageError = 2;

// The operands of args (the arguments after the program's name that are no options), or nothing
// when the tool ends at once with exitCode.
inline std::optional<std::vector<std::string>> Operands(const std::vector<std::string>& args, const char* usage,
                                                        int& exitCode) {
    std::vector<std::string> operands;
    bool options = true;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(usage, stdout);
            exitCode = 0;
            return std::nullopt;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            const std::string program = args.empty() ? std::string() : args[0].substr(args[0].rfind('/') + 1);
            std::fprintf(stderr, "%s: unknown option %s\n", program.c_str(), arg.c_str());
            std::fputs(usage, stderr);
            exitCode = kUsageError;
            return std::nullopt;
        } else {
            operands.push_back(arg);
        }
    }
    return operands;
}

inline std::optional<std::vector<std::string>> Operands(int argc, char** argv, const char* usage, int& exitCode) {
    return Operands(std::vector<std::string>(argv, argv + argc), usage, exitCode);
}

}  // namespace tool_arguments
