/*
 * Lays out a folder from which Vexa can be run as a separate process, and writes the document it
 * opens. Prepare drives the rest: it makes the folders, copies the program and the loopback
 * plug-in, puts the program text in the device folder, then has WriteDocument save a tree whose
 * command receives that text.
 */
#include "private_vexa.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "engine/protocol_chain_test_helpers.h"
#include "engine/run/command_run.h"

std::string CopyVexaInto(const test_support::ScopedTempDir& folder) {
    const std::string program = folder.Join("Vexa");
    std::filesystem::copy_file(VEXA_PROGRAM_PATH, program);
    return program;
}

std::string NumberedProgram(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += "N" + std::to_string(i * 10) + " G01 X" + std::to_string(i % 500) + ".125 Y-12.5 F300\n";
    return text;
}

std::string ReceivingVexaTest::Prepare(const std::string& sent, const std::string& loopSettings) {
    // The folders come first, because neither copy_file nor ofstream creates a missing directory.
    std::filesystem::create_directories(nc);
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(folder.Join("Protocols"));
    // Beside its plug-ins, as an installation has it.
    CopyVexaInto(folder);
    std::filesystem::copy_file(std::string(VEXA_TEST_PLUGIN_DIR) + "/" + engine_test::kLoop.file,
                               folder.Join("Protocols/") + engine_test::kLoop.file);
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the document is made.
    std::ofstream(device + "/O3000.NC", std::ios::binary) << sent;
    return WriteDocument(loopSettings);
}

std::string ReceivingVexaTest::WriteDocument(const std::string& loopSettings) {
    CCellDoc doc;
    doc.OnNewDocument();
    CRootNode& root = *doc.GetRootNode();
    auto cell = std::make_unique<CCellNode>();
    cell->SetName("Cell");
    auto machine = std::make_unique<CMachineNode>();
    machine->SetName("Lathe 1");
    machine->Delay = 0;
    auto command = std::make_unique<CProtocolHeaderNode>();
    command->SetName("Receive");
    command->StartupDirectory = nc;
    command->StartupFile = "O3000.NC";
    command->StartupFlags = 0x1;  // started when the document opens
    command->SetInitialTransferFlags(kTransferReceive);
    // loopSettings is joined straight onto "delay_ms=100", so a non-empty one has to start with
    // its own ";".
    command->AddTail(engine_test::MakeProtocolNode(engine_test::kLoop, "dir=" + device + ";delay_ms=100" + loopSettings,
                                                   folder.Join("Protocols/") + engine_test::kLoop.file));
    machine->AddTail(std::move(command));
    cell->AddTail(std::move(machine));
    root.AddTail(std::move(cell));
    doc.AttachNodes(&root);
    const std::string path = folder.Join("Shop.zxp");
    EXPECT_TRUE(doc.OnSaveDocument(path));
    return path;
}
