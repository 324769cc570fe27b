#pragma once
// Vexa run as a process of the window test's own, from a copy in the test's folder: the build may
// replace the built program meanwhile, and the protocol plug-ins it finds are the ones beside it.

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

// The path of a copy of the built Vexa in folder.
std::string CopyVexaInto(const test_support::ScopedTempDir& folder);

// Lines of a program, each one numbered, so a kept piece can only be the program's beginning.
std::string NumberedProgram(int lines);

// A private Vexa whose document ("Cell" / "Lathe 1" / "Receive", started with the document)
// receives O3000.NC from the device folder through the loopback plug-in, one slow piece at a
// time, into the nc folder; with folders and a registry of the test's own.
class ReceivingVexaTest : public ::testing::Test {
protected:
    // The folders, the program beside the loopback plug-in, `sent` waiting in the device folder
    // and the document, whose receive takes `loopSettings` besides its folder and pace; the
    // document's path.
    std::string Prepare(const std::string& sent, const std::string& loopSettings);

    test_support::ScopedTempDir folder;
    test_support::ScopedXdgFolders xdg;
    test_support::ScopedRegistryDir registry;
    const std::string nc = folder.Join("nc");
    const std::string device = folder.Join("device");
    const std::string program = folder.Join("Vexa");

private:
    std::string WriteDocument(const std::string& loopSettings);
};
