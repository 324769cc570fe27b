// A remote folder listing from untrusted bytes (a remote device answers the directory read): one
// reply of the first protocol, taken into names as the command does, then read as the dynamic
// folder reads them. The names taken are exactly the reply's NUL-terminated strings in order; the
// published lists stay parallel, hold only text found in the lines and no entry without a name.
//
// Input: u32 DataLength (little-endian), then the reply's data (count byte, names).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "celltree/folders/dynamic_folder_command.h"
#include "celltree/folders/dynamic_folder_node.h"
#include "engine/command/remote_listing.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "remote listing: %s\n", what);
    std::abort();
}

// Answers the listing with the given lines through a remote folder protocol type.
class LinesCommand : public IDynamicFolderCommand {
public:
    explicit LinesCommand(std::list<std::string> lines) : m_Lines(std::move(lines)) {}
    void AdoptProtocols(std::vector<std::unique_ptr<CCellNodeBase>>) override {}
    std::vector<CCellNodeBase*> GetProtocolNodes() const override { return {}; }
    bool HasProtocols() const override { return true; }
    uint32_t GetFirstProtocolType() const override { return 74; }
    std::string GetFirstProtocolName() const override { return "Remote"; }
    void SetParent(CCellNodeBase*) override {}
    bool BuildProtocolChain() override { return true; }
    void DestroyProtocolChain() override {}
    // Appends rather than replaces, and keeps m_Lines, so a repeated read gives the same lines
    // again.
    int ReadRemoteDirectory(std::list<std::string>& lines, const std::string&, const platform::Event*) override {
        lines.insert(lines.end(), m_Lines.begin(), m_Lines.end());
        return 0;
    }
    int ReadRemoteFile(const std::string&, const std::string&, const platform::Event*, uint32_t) override { return 2; }
    void Cancel() override {}
    void AbortRun() override {}
    bool CloseProtocol() override { return true; }
    bool CancelProtocol() override { return true; }

private:
    std::list<std::string> m_Lines;
};

// Walks the reply with a cursor that starts after the count byte and moves past each name and its
// NUL. For data 2, "A", NUL, "BC", NUL the cursor goes 1, 3, 6.
void CheckNames(const ProtocolMessage& msg, const std::list<std::string>& names) {
    // Fewer names than the count byte gives are accepted, since a reply can end early.
    if (names.size() > msg.Data[0])
        Fail("more names than the count byte gives");
    size_t at = 1;
    for (const std::string& name : names) {
        // Must come before the comparison: equality already fails, because the NUL after the name
        // would then lie one byte past the buffer.
        if (at + name.size() >= sizeof msg.Data)
            Fail("a name runs past the reply's buffer");
        if (std::memcmp(msg.Data + at, name.data(), name.size()) != 0 || msg.Data[at + name.size()] != '\0')
            Fail("a name is not the reply's next NUL-terminated string");
        at += name.size() + 1;
    }
    const size_t length = msg.DataLength;
    // The data length includes the count byte, and the cursor ends just past the last NUL. One
    // name "A" leaves it at 3, so a length of 3 passes and 2 fails. A length of zero or beyond the
    // buffer sets no bound here.
    if (length != 0 && length <= sizeof msg.Data && at > std::max<size_t>(length, 1))
        Fail("the names run past the reply's data length");
}

// A substring match, so an empty text is found as soon as there is one line.
bool InSomeLine(const std::string& text, const std::list<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void CheckListing(const std::list<std::string>& lines) {
    CDynamicFolderListing listing;
    listing.SetConnected(true);
    listing.SetPrivateCommand(std::make_shared<LinesCommand>(lines));
    const int result = listing.RefreshListing(nullptr, 0);
    const DynamicFolderLists lists = listing.GetPublishedLists();
    if (lines.empty()) {
        // With no lines there is no base folder, so the refresh must report failure and leave both
        // lists empty. The return also keeps the front() and size() - 1 below from running on an
        // empty list.
        if (result == 0 || !lists.folders.empty() || !lists.files.empty())
            Fail("an empty listing was published");
        return;
    }
    if (result != 0)
        Fail("a listing with lines was refused");
    if (listing.GetRemoteBaseFolder() != lines.front())
        Fail("the first line is not the remote base folder");
    const size_t n = lists.files.size();
    if (lists.dates.size() != n || lists.times.size() != n || lists.sizes.size() != n)
        Fail("the file lists are not parallel");
    // The first line is the base folder and yields no entry: five lines allow at most four folders
    // and files together. Fewer is fine.
    if (lists.folders.size() + n > lines.size() - 1)
        Fail("more entries than lines");
    for (const auto* list : {&lists.folders, &lists.files})
        for (const std::string& name : *list)
            if (name.empty())
                Fail("an entry without a name");
    // Leaves out the base folder line, so text found only there does not count as an entry's
    // source.
    std::list<std::string> entries(std::next(lines.begin()), lines.end());
    for (const auto* list : {&lists.folders, &lists.files, &lists.times})
        for (const std::string& text : *list)
            if (!InSomeLine(text, entries))
                Fail("an entry's text is in no line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Zeroed so that bytes the input does not supply read as NUL; an input under four bytes gives
    // a zero length and a zero count.
    ProtocolMessage msg{};
    msg.Code = PROTMSG_READDIRECTORY;
    if (size >= 4) {
        // Bytes 05 01 00 00 give 261. The casts keep a high top byte from shifting into the sign
        // bit of an int. The length is not matched to the bytes that follow, so the two may
        // disagree.
        msg.DataLength = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
        std::memcpy(msg.Data, data + 4, std::min(size - 4, sizeof msg.Data));
    }
    std::list<std::string> names;
    TakeRemoteListingNames(msg, names);
    CheckNames(msg, names);
    CheckListing(names);
    return 0;
}
