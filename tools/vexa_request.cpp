// vexa-request: asks the running workstation over its request pipe and prints the reply.
//
//   vexa-request getDNCResources
//   vexa-request getLoadCommands MACHINE
//   vexa-request addFileByName MACHINE COMMAND FILE
//
//   vexa-request --help            (also -h, -?: the usage on standard output)
//
// Exit status: 0 with the reply on standard output (or the usage asked for); 1 for wrong
// arguments (a line naming the fault, then the usage, on standard error); 2 when the workstation is not running or the
// connection failed; 3 when the request is too long; 4 when addFileByName queued nothing (the reply
// on standard output, the reason on standard error).
#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/unix_socket.h"
#include "shell/request_pipe_client.h"
#include "shell/request_pipe_server.h"

namespace {

void PrintUsage(std::FILE* to) {
    std::fputs(
        "usage: vexa-request getDNCResources\n"
        "       vexa-request getLoadCommands MACHINE\n"
        "       vexa-request addFileByName MACHINE COMMAND FILE\n"
        "\n"
        "Asks the Vexa workstation this user is running and prints its reply (XML) on standard\n"
        "output: every machine of the open cell documents, the commands of MACHINE, or FILE queued\n"
        "first in line for COMMAND of MACHINE. Vexa must be running.\n"
        "FILE is a file name inside the command's folders (its start-up folder), such as O1000.NC;\n"
        "a full path outside them, or a name that climbs out with \"..\", is refused.\n"
        "Exit status: 0 replied, 1 wrong arguments, 2 Vexa is not running or did not reply,\n"
        "3 the request is too long, 4 nothing was queued (the reason on standard error).\n",
        to);
}

bool AsksForHelp(int argc, char** argv) {
    if (argc != 2)
        return false;
    const std::string arg = argv[1];
    return arg == "--help" || arg == "-h" || arg == "-?";
}

// What is wrong with the arguments of a request, or empty when they fit it.
std::string ArgumentFault(int argc, char** argv) {
    struct Verb {
        const char* name;
        int values;
        const char* names;
    };
    static const Verb verbs[] = {{"getDNCResources", 0, ""},
                                 {"getLoadCommands", 1, " (MACHINE)"},
                                 {"addFileByName", 3, " (MACHINE COMMAND FILE)"}};
    const std::string verb = argv[1];
    for (const Verb& v : verbs) {
        if (verb != v.name)
            continue;
        const int given = argc - 2;
        if (given == v.values)
            return {};
        return verb + " takes " + std::to_string(v.values) + (v.values == 1 ? " argument" : " arguments") + v.names +
               ", not " + std::to_string(given);
    }
    if (verb == "--help" || verb == "-h" || verb == "-?")
        return verb + " takes no arguments";
    return "unknown request \"" + verb + "\"";
}

// The request XML with the values escaped as element text; the arguments fit the verb.
bool BuildRequest(int argc, char** argv, std::string& request) {
    const std::string verb = argv[1];
    pugi::xml_document document;
    pugi::xml_node child = document.append_child("DNCRequest").append_child(verb.c_str());
    if (verb == "getDNCResources" && argc == 2) {
    } else if (verb == "getLoadCommands" && argc == 3) {
        child.append_child("dncResourceId").text().set(argv[2]);
    } else if (verb == "addFileByName" && argc == 5) {
        child.append_child("dncResourceId").text().set(argv[2]);
        child.append_child("commandId").text().set(argv[3]);
        child.append_child("fileName").text().set(argv[4]);
    } else {
        return false;
    }
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    request = out.str();
    return true;
}

// Whether the reply to addFileByName says the file was queued: the workstation echoes the file's
// name for each machine that took it and answers an empty element otherwise.
bool ReplyQueuedFile(const std::string& reply) {
    pugi::xml_document document;
    if (!document.load_buffer(reply.data(), reply.size()))
        return false;
    return !document.select_nodes("//addFileByNameResponse/fileName").empty();
}

std::string RefusalReason(const std::string& machine, const std::string& command, const std::string& file) {
    const std::string where = "no open document has a machine \"" + machine + "\" with a command \"" + command + "\"";
    if (!file.empty() && (file[0] == '/' || file[0] == '\\'))
        return "nothing was queued: FILE is a full path outside the folders of command \"" + command +
               "\" (give a name inside them, such as O1000.NC), or " + where;
    if (file.empty() || file == ".." || file.rfind("../", 0) == 0 || file.find("/../") != std::string::npos)
        return "nothing was queued: \"" + file + "\" is not a file name inside the folders of command \"" + command +
               "\"";
    return "nothing was queued: " + where + ", or \"" + file + "\" is not a name inside that command's folders";
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksForHelp(argc, argv)) {
        PrintUsage(stdout);
        return 0;
    }
    std::string request;
    if (argc < 2) {
        PrintUsage(stderr);
        return 1;
    }
    if (const std::string fault = ArgumentFault(argc, argv); !fault.empty() || !BuildRequest(argc, argv, request)) {
        std::fprintf(stderr, "vexa-request: %s\n", fault.c_str());
        PrintUsage(stderr);
        return 1;
    }
    if (request.size() > CRequestPipeServer::kMaxBody) {
        std::fprintf(stderr, "vexa-request: the request is longer than %zu bytes\n", CRequestPipeServer::kMaxBody);
        return 3;
    }

    std::string path;
    std::string reply;
    uint32_t result = platform::PipeNameToSocketPath(kRequestPipeName, path);
    if (result == platform::kErrorSuccess)
        result = AskRequestPipe(path, request, reply, platform::Deadline::AfterMs(10000));
    if (result != platform::kErrorSuccess) {
        std::fprintf(stderr, "vexa-request: no reply from the workstation at %s (%s)\n", path.c_str(),
                     platform::ResultCodeText(result));
        return 2;
    }
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fputc('\n', stdout);
    if (std::strcmp(argv[1], "addFileByName") == 0 && !ReplyQueuedFile(reply)) {
        std::fflush(stdout);
        std::fprintf(stderr, "vexa-request: %s\n", RefusalReason(argv[2], argv[3], argv[4]).c_str());
        return 4;
    }
    return 0;
}
