/*
 * Writes a cell tree as indented, tagged text. WriteTreeTextExport fills a memory stream with the
 * document header, the root's children block and the port range, then hands the finished bytes to
 * an atomic file write. WriteXml writes one node in a fixed line order and calls two virtual hooks
 * on the way: WriteXmlTypeLines for lines special to the type, and WriteXmlContent for nested
 * children, which come back into WriteXml one level deeper. Depth is passed down as a parameter,
 * so the nodes keep no export state.
 */
#include "celltree/tree_text_export.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>

#include "celltree/plain_nodes.h"
#include "foundation/text_utils.h"
#include "foundation/trace_log.h"
#include "platform/archive.h"

namespace {

constexpr int kExportVersion = 2;
constexpr int kChildrenBlockVersion = 1;

struct TagAndVersion {
    const char* tag;
    int version;
};

// The version is that of the type's export element, separate from the node's record version: a
// schedule is v1 here while its record is at 5. Tags differ by case alone for two types: a command
// is "Protocol", a protocol node "PROTOCOL".
TagAndVersion TagOf(int type) {
    switch (type) {
    case CELLNODE_ROOT: return {"ROOT", 1};
    case CELLNODE_BUILDING: return {"BUILDING", 1};
    case CELLNODE_CELL: return {"CELL", 5};
    case CELLNODE_MACHINE: return {"Machine", 14};
    case CELLNODE_SCHEDULE: return {"SCHEDULE", 1};
    case CELLNODE_STATUS: return {"STATUS", 1};
    case CELLNODE_COMMAND: return {"Protocol", 4};
    case CELLNODE_FOLDER: return {"FOLDER", 1};
    case CELLNODE_FILE: return {"FILE", 1};
    case CELLNODE_PROTOCOL: return {"PROTOCOL", 1};
    case CELLNODE_URL: return {"URL", 1};
    case CELLNODE_SCHEDULE_FILE: return {"SCHEDULE_FILE", 1};
    case CELLNODE_LIVEFOLDER: return {"LIVEFOLDER", 3};
    case CELLNODE_LIVEFILE: return {"LIVE", 1};
    case CELLNODE_ZIPFOLDER: return {"ZIPFOLDER", 1};
    case CELLNODE_ZIPFILE: return {"ZIPFILE", 1};
    default: return {"UNKNOWN!!!", 1};
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The buffer of a memory stream; declared before the stream, so the stream's close comes first.
struct ExportText {
    char* data = nullptr;
    size_t size = 0;
    ExportText() = default;
    ExportText(const ExportText&) = delete;
    ExportText& operator=(const ExportText&) = delete;
    // The stream allocates its buffer with malloc, so free releases it, not delete; null, when the
    // stream never opened, is fine too.
    ~ExportText() { std::free(data); }
};

// The length test comes first because size() - 4 is unsigned and would wrap for a shorter path.
bool EndsWithZxp(const std::string& path) {
    return path.size() >= 4 && EqualsNoCase(std::string_view(path).substr(path.size() - 4), ".zxp");
}

}  // namespace

// The tags stand at depth and the node's own lines at depth + 1. The strings made by
// EscapeExportText are temporaries that live until their fprintf call ends, so their c_str()
// pointers must not be kept beyond it.
void CCellNodeBase::WriteXml(std::FILE* file, int depth) const {
    const std::string indent = MakeIndent(depth);
    const std::string inner = MakeIndent(depth + 1);
    const TagAndVersion tag = TagOf(GetNodeType());

    std::fprintf(file, "%s<%s name=\"%s\" version=\"v%d\">\n", indent.c_str(), tag.tag,
                 EscapeExportText(GetName(), true).c_str(), tag.version);
    WriteXmlTypeLines(file, depth + 1);
    std::fprintf(file, "%sMemoText = \"%s\"\n", inner.c_str(), EscapeExportText(m_MemoText).c_str());
    const SpareFieldBlock& spare = SpareFields();
    // The label counts from 2 to 4, while the array behind it runs from 0 to 2.
    std::fprintf(file, "%sTempStr2_4 = \"%s\", \"%s\", \"%s\"\n", inner.c_str(),
                 EscapeExportText(spare.tempStr[0]).c_str(), EscapeExportText(spare.tempStr[1]).c_str(),
                 EscapeExportText(spare.tempStr[2]).c_str());
    std::fprintf(file, "%sIconNumber = \"%d\"\n", inner.c_str(), m_IconNumber);
    std::fprintf(file, "%sTemp1_4 = \"%d, %d, %d, %d\"\n", inner.c_str(), spare.temp[0], spare.temp[1], spare.temp[2],
                 spare.temp[3]);

    std::fprintf(file, "%s<Access>\n", inner.c_str());
    const std::string listIndent = MakeIndent(depth + 2);
    // The listing ends with its first empty line: three header lines and one per entry.
    const int maxLines = static_cast<int>(m_AccessList.GetEntryCount()) + 4;
    // With two entries maxLines is 6: n from 0 to 2 gives the headers, 3 and 4 the entries, and 5
    // the empty line that breaks the loop. The bound ends the loop even if no empty line comes.
    for (int n = 0; n < maxLines; ++n) {
        const std::string line = m_AccessList.FormatListingLine(n);
        if (line.empty())
            break;
        std::fprintf(file, "%s%s\n", listIndent.c_str(), EscapeExportText(line).c_str());
    }
    std::fprintf(file, "%s</Access>\n", inner.c_str());

    std::fprintf(file, "%sGuids = \"%s, %s, %s\"\n", inner.c_str(), m_Guids[0].GetString().c_str(),
                 m_Guids[1].GetString().c_str(), m_Guids[2].GetString().c_str());
    // The casts are needed because variadic arguments are not converted to match %d. An unsigned
    // value above 2147483647 shows as negative, 4294967295 as -1.
    std::fprintf(
        file, "%sdwTemp_1_10 = \"%d %d %d %d %d %d %d %d %d %d\"\n", inner.c_str(), static_cast<int>(spare.dwTemp[0]),
        static_cast<int>(spare.dwTemp[1]), static_cast<int>(spare.dwTemp[2]), static_cast<int>(spare.dwTemp[3]),
        static_cast<int>(spare.dwTemp[4]), static_cast<int>(spare.dwTemp[5]), static_cast<int>(spare.dwTemp[6]),
        static_cast<int>(spare.dwTemp[7]), static_cast<int>(spare.dwTemp[8]), static_cast<int>(spare.dwTemp[9]));
    std::fprintf(file, "%sstrTemp1_5 = \"%s\", \"%s\", \"%s\", \"%s\", \"%s\"\n", inner.c_str(),
                 EscapeExportText(spare.strTemp[0]).c_str(), EscapeExportText(spare.strTemp[1]).c_str(),
                 EscapeExportText(spare.strTemp[2]).c_str(), EscapeExportText(spare.strTemp[3]).c_str(),
                 EscapeExportText(spare.strTemp[4]).c_str());
    // Nested children go after the node's own lines and before its closing tag, so they sit inside
    // its element.
    WriteXmlContent(file, depth + 1);
    std::fprintf(file, "%s</%s>\n", indent.c_str(), tag.tag);
}

// An override replaces this line rather than adding to it, as WriteXml makes just one call to the
// hook.
void CCellNodeBase::WriteXmlTypeLines(std::FILE* file, int depth) const {
    // Machines, schedules, commands and live folders write their own identities (overrides).
    if (GetNodeType() == CELLNODE_CELL)
        std::fprintf(file, "%sGUID = \"%s\"\n", MakeIndent(depth).c_str(), EscapeExportText(m_Identity).c_str());
}

void CCellNodeBase::WriteXmlContent(std::FILE*, int) const {}

// A schedule inside a machine therefore gets its own element, but its files do not appear.
void CCellParentNodeBase::WriteXmlContent(std::FILE* file, int depth) const {
    // Only cells and machines nest their children; the other parents write their own element only.
    const int type = GetNodeType();
    if (type != CELLNODE_CELL && type != CELLNODE_MACHINE)
        return;
    for (const auto& child : m_Children)
        child->WriteXml(file, depth);
}

// Makes no type check, which is how the root's children get written although WriteXmlContent
// passes over a root. It opens no element of its own, so its lines belong to whatever element the
// caller has open.
void CCellParentNodeBase::WriteChildrenXml(std::FILE* file, int depth) const {
    const std::string indent = MakeIndent(depth);
    std::fprintf(file, "%sParentNodeVersion =  \"v%d\"\n", indent.c_str(), kChildrenBlockVersion);
    std::fprintf(file, "%sDescription = \"%s\"\n", indent.c_str(), EscapeExportText(GetName()).c_str());
    for (const auto& child : m_Children)
        child->WriteXml(file, depth);
}

// "plant.ZXP" has 9 characters, keeps the first 5 and becomes "plant.xml"; "plant.old" becomes
// "plant.old.xml".
std::string MakeTextExportPath(const std::string& documentPath) {
    if (EndsWithZxp(documentPath))
        return documentPath.substr(0, documentPath.size() - 4) + ".xml";
    return documentPath + ".xml";
}

bool WriteTreeTextExport(const std::string& exportPath, const std::string& title, const CRootNode& root,
                         int firstPassiveFTPPort, int lastPassiveFTPPort, uint32_t maxMode) {
    // Built in memory and written as the document is (a new file put in place, links of other users
    // refused): the folder may be shared, and the old name may be someone else's link or FIFO.
    ExportText text;
    std::unique_ptr<std::FILE, FileCloser> file(::open_memstream(&text.data, &text.size));
    if (!file) {
        WriteTrace("Text export " + exportPath + " not written: no memory for it");
        return false;
    }
    std::FILE* out = file.get();
    std::fprintf(out, "<!-- ZXP File Document version v%d -->\n", kExportVersion);
    std::fprintf(out, "\n");
    std::fprintf(out, "<DOC Title=\"%s\" version=\"v%d\">\n", EscapeExportText(title, true).c_str(), kExportVersion);
    root.WriteChildrenXml(out, 1);
    const std::string indent = MakeIndent(1);
    std::fprintf(out, "%sFirstPassiveFTPPort = %d\n", indent.c_str(), firstPassiveFTPPort);
    std::fprintf(out, "%sLastPassiveFTPPort = %d\n", indent.c_str(), lastPassiveFTPPort);
    std::fprintf(out, "</DOC>\n");
    // The error flag of a stream stays set once a write fails, so this one test stands for the
    // fprintf calls above. It must be read before the reset, which closes the stream and leaves
    // out dangling.
    const bool failed = std::ferror(out) != 0;
    file.reset();  // the text and its size are final only after the close
    if (failed) {
        WriteTrace("Text export " + exportPath + " not written: no memory for it");
        return false;
    }
    // A failed write is reported by exception; it is turned into a trace line and false here, so
    // the caller has one result to check.
    try {
        platform::WriteFileAtomically(exportPath,
                                      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data), text.size),
                                      false, maxMode);
    } catch (const std::exception& e) {
        WriteTrace(std::string("Text export not written: ") + e.what());
        return false;
    }
    return true;
}
