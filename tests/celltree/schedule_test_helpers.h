#pragma once
// Shared pieces of the schedule tests: a fixture with private registry and data folders, a fixed
// GUID generator for predictable records, and builders of expected record bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "celltree/cell_node_base.h"
#include "celltree/plain_nodes.h"
#include "celltree/schedules/schedule_file_node.h"
#include "celltree/schedules/schedule_node.h"
#include "celltree_test_helpers.h"
#include "foundation/guid.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace schedule_test {

using celltree_test::Bytes;

class ScheduleTest : public celltree_test::CellTreeTest {
protected:
    ScheduleTest() : m_Data("XDG_DATA_HOME", m_Dir.Join("data")) {}

    // A file that exists, for the "names an existing file" tests.
    std::string MakeFile(const std::string& name) {
        const std::string path = m_Dir.Join(name);
        std::ofstream(path) << "G0 X0\n";
        return path;
    }

    test_support::ScopedTempDir m_Dir;
    test_support::ScopedRegistryDir m_Registry;
    test_support::ScopedEnv m_Data;
};

// While it exists, every new GUID is the same fixed value.
class FixedGuids {
public:
    FixedGuids() : m_Previous(SetSystemGuidGenerator(&Fixed)) {}
    ~FixedGuids() { SetSystemGuidGenerator(m_Previous); }
    FixedGuids(const FixedGuids&) = delete;
    FixedGuids& operator=(const FixedGuids&) = delete;

    static GUID Value() {
        GUID guid;
        guid.Data1 = 0x11223344;
        guid.Data2 = 0x5566;
        guid.Data3 = 0x7788;
        for (int i = 0; i < 8; ++i)
            guid.Data4[i] = static_cast<uint8_t>(0x90 + i);
        return guid;
    }

private:
    static bool Fixed(GUID& out) {
        out = Value();
        return true;
    }
    SystemGuidGenerator m_Previous;
};

inline Bytes& Guid(Bytes& b, const GUID& guid) {
    b.U32(guid.Data1).U16(guid.Data2).U16(guid.Data3);
    for (uint8_t byte : guid.Data4)
        b.data.push_back(byte);
    return b;
}

inline Bytes& I64(Bytes& b, int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    return b.U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
}

// Expected base record (version 5) with empty spare fields, an empty access list and the node's
// first GUID.
inline Bytes& BaseRecord(Bytes& b, const CCellNodeBase& node) {
    b.U32(5).Str(node.GetName()).Str(node.GetIdentity()).Str("").Str("").Str("").Str("");
    b.U32(static_cast<uint32_t>(node.GetIconNumber())).U32(0).U32(0).U32(0).U32(0);
    b.U16(0);
    Guid(b, *node.GetGuidAt(1).GetGuid());
    Guid(b, GUID_NULL);
    Guid(b, GUID_NULL);
    for (int i = 0; i < 10; ++i)
        b.U32(0);
    for (int i = 0; i < 5; ++i)
        b.Str("");
    return b;
}

// A schedule file with fixed times and a path.
inline std::unique_ptr<CScheduleFileNode> MakeScheduleFile(const std::string& command, const std::string& path,
                                                           int copies = 1, int flags = 0) {
    auto file = std::make_unique<CScheduleFileNode>();
    file->SetName(path);
    file->SetPath(path);
    file->SetCommandName(command);
    file->SetCopies(copies);
    file->SetFlags(flags);
    return file;
}

}  // namespace schedule_test
