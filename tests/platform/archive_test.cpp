/*
 * Checks the byte layout that platform::Archive writes and reads, and the loading and saving of
 * whole files around it. Small node classes serialize themselves through an archive, and the
 * result is compared with hand-written bytes before it is loaded back, so writer and reader are
 * held to a fixed layout and not just to each other. The class registry given to a loading archive
 * decides which class names it may create. Malformed input goes through FailureCause, which yields
 * the cause of the exception. The file tests work in a temporary directory and cover atomic
 * replacement, links, file modes and leftover temporary files.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "platform/leftover_files.h"

namespace {

using platform::Archive;
using platform::ArchiveClassRegistry;
using platform::ArchiveException;
using platform::ArchiveObject;
using Cause = platform::ArchiveException::Cause;
using Bytes = std::vector<uint8_t>;

// A small job-style tree: a named node, a leaf with a path, a folder owning its children.
class TNode : public ArchiveObject {
public:
    // The default name shows up in the expected bytes as length 8 and the text, so changing it
    // breaks several golden byte tests.
    std::string name = "Untitled";
    // Stores a u32 version and then the name. The derived classes call it at different points:
    // TChild before its own fields, TParent after its children.
    void SerializeNodeBlock(Archive& ar) {
        if (ar.IsStoring()) {
            ar.WriteU32(1);
            ar.WriteString(name);
        } else {
            // Any version but 1 ends the load with a UserException rather than an
            // ArchiveException. UserExceptionAbortsTheLoadAndFreesPartialObjects uses version 2 to
            // trigger this in a nested record.
            if (ar.ReadU32() != 1)
                throw platform::UserException();
            name = ar.ReadString();
        }
    }
};

class TChild : public TNode {
public:
    std::string path;
    // This name goes into the new-class tag and must equal the one given to Register, or the
    // stored object cannot be created again on loading.
    std::string_view GetArchiveClassName() const override { return "CChildNode"; }
    void Serialize(Archive& ar) override {
        SerializeNodeBlock(ar);
        if (ar.IsStoring()) {
            ar.WriteU32(1);
            ar.WriteString(path);
        } else {
            // The value is not checked, but its four bytes must be consumed or the path would be
            // read from the wrong place.
            ar.ReadU32();
            path = ar.ReadString();
        }
    }
};

class TParent : public TNode {
public:
    std::vector<std::unique_ptr<TNode>> children;
    std::string_view GetArchiveClassName() const override { return "CParentNode"; }
    // The child list comes first and the folder's own block last. A nested folder is therefore
    // written completely before the name of the folder around it, and loading must follow the same
    // order.
    void Serialize(Archive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteObjectList(children);
            SerializeNodeBlock(ar);
            ar.WriteU32(1);
        } else {
            // The owning list accepts only new TNode objects. Null, a repeated object and an
            // object of another kind each end the load with an exception.
            children = ar.ReadOwnedObjectList<TNode>();
            SerializeNodeBlock(ar);
            ar.ReadU32();
        }
    }
};

// Not a node: may live in the same archive but never in a child list.
class TOther : public ArchiveObject {
public:
    uint32_t value = 0;
    std::string_view GetArchiveClassName() const override { return "COther"; }
    // A schema other than the 1 of the node classes shows that the number in the tag comes from
    // the class: the tag starts FF FF 07 00.
    uint16_t GetArchiveSchema() const override { return 7; }
    void Serialize(Archive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteU32(value);
        } else {
            // The schema must be taken while the object is being read. Outside that call
            // GetObjectSchema gives kNoSchema, as AnySchemaClassesReportTheStoredSchema checks.
            schemaSeen = ar.GetObjectSchema();
            value = ar.ReadU32();
        }
    }
    uint32_t schemaSeen = 0;
};

// Holds plain (non-owning) references, like a second copy of a list.
class TRefHolder : public ArchiveObject {
public:
    std::vector<ArchiveObject*> refs;
    std::string_view GetArchiveClassName() const override { return "CRefHolder"; }
    void Serialize(Archive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteObjectList(refs);
        } else {
            // The argument is the least number of bytes one element can take. The shortest tag, a
            // null or a short reference, has two, so a count needing more than the remaining data
            // is refused before the loop starts.
            const uint32_t n = ar.ReadCount(2);
            for (uint32_t i = 0; i < n; ++i) {
                auto ref = ar.ReadObject<ArchiveObject>();
                refs.push_back(ref.object);
                // For a back reference or a null, owned is empty and the release does nothing. For
                // a new object it hands the duty to delete over to whoever reads refs.
                ref.owned.release();  // the test takes the new objects over afterwards
            }
        }
    }
};

// Holds the two node classes only. COther is left out, so that a class the archive can store in
// general is still refused for this kind of file. Both entries accept stored schema 1 and refuse
// 2, as MalformedTags shows.
ArchiveClassRegistry JobRegistry() {
    ArchiveClassRegistry r;
    r.Register<TChild>("CChildNode");
    r.Register<TParent>("CParentNode");
    return r;
}

// Adds the classes that are not nodes. With COther known, a reader asking for a TNode fails on the
// kind of the object and not on its name.
ArchiveClassRegistry WideRegistry() {
    ArchiveClassRegistry r = JobRegistry();
    r.Register<TOther>("COther", 7);
    r.Register<TRefHolder>("CRefHolder");
    return r;
}

// Joins the pieces of an expected file in order, so that tags, texts and numbers can stand on
// separate lines.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Gives the characters only. The length in front has to be written by the caller, as a u16 for a
// class name in a tag and as a string prefix for a text field.
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::unique_ptr<TChild> MakeChild(std::string name, std::string path) {
    auto c = std::make_unique<TChild>();
    c->name = std::move(name);
    c->path = std::move(path);
    return c;
}

// Runs `read` on an archive over `data` and returns the cause of the ArchiveException it throws.
template <class F>
Cause FailureCause(const Bytes& data, const ArchiveClassRegistry& registry, F read) {
    // Only an ArchiveException is caught below. Another type, such as UserException, leaves this
    // function and fails the test that called it.
    auto ar = Archive::ForLoading(data, registry);
    try {
        read(ar);
    } catch (const ArchiveException& e) {
        EXPECT_NE(std::string(e.what()), "");
        return e.GetCause();
    }
    ADD_FAILURE() << "no ArchiveException";
    // The failure has been recorded by now. The value only satisfies the return type, though it
    // could look like a match where kBadData is expected.
    return Cause::kBadData;
}

// ---- Primitives --------------------------------------------------------------------------------

TEST(ArchivePrimitives, IntegersAreLittleEndianAndRoundTrip) {
    auto out = Archive::ForStoring();
    out.WriteU8(0xAB);
    out.WriteU16(0x1234);
    out.WriteI16(-2);
    out.WriteU32(0x11223344);
    out.WriteI32(-1);
    out.WriteU64(0x0102030405060708ull);
    out.WriteI64(-5);
    out.WriteBool32(true);
    out.WriteBool8(false);
    out.WriteDouble(1.5);
    out.WriteFloat(-2.0f);
    // Each value is stored with its lowest byte first: 0x1234 gives 34 12, -2 as 16 bits gives FE
    // FF, and -5 as 64 bits gives FB and seven FF. Bool32 takes four bytes and Bool8 one. The
    // double 1.5 is 0x3FF8000000000000, hence six zeros and then F8 3F.
    const Bytes expected = {0xAB, 0x34, 0x12, 0xFE, 0xFF, 0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF,
                            0xFF, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xFB, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F, 0x00, 0x00, 0x00, 0xC0};
    ASSERT_EQ(out.GetBuffer(), expected);

    // Plain values carry no class tags, so an empty registry is enough to read them.
    ArchiveClassRegistry none;
    auto in = Archive::ForLoading(out.GetBuffer(), none);
    EXPECT_EQ(in.ReadU8(), 0xAB);
    EXPECT_EQ(in.ReadU16(), 0x1234);
    EXPECT_EQ(in.ReadI16(), -2);
    EXPECT_EQ(in.ReadU32(), 0x11223344u);
    EXPECT_EQ(in.ReadI32(), -1);
    EXPECT_EQ(in.ReadU64(), 0x0102030405060708ull);
    EXPECT_EQ(in.ReadI64(), -5);
    EXPECT_TRUE(in.ReadBool32());
    EXPECT_FALSE(in.ReadBool8());
    EXPECT_EQ(in.ReadDouble(), 1.5);
    EXPECT_EQ(in.ReadFloat(), -2.0f);
    EXPECT_TRUE(in.IsAtEnd());
    // Three bytes are left for a four-byte value. This must be reported as the end of the file and
    // not give a partly filled number.
    EXPECT_EQ(FailureCause(Bytes{1, 2, 3}, none, [](Archive& a) { a.ReadU32(); }), Cause::kEndOfFile);
}

TEST(ArchivePrimitives, StringPrefixForms) {
    struct Case {
        size_t length;
        Bytes prefix;
    };
    // Lengths up to 254 take one byte. FF announces a u16, so 255 is FF FF 00. Length 65534 as a
    // u16 would give FF FE FF, which is the marker of a UTF-16 string, so the u32 form already
    // starts there, one value before the u16 runs out. 70000 is 0x11170, stored as 70 11 01 00.
    const Case cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    ArchiveClassRegistry none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'x');
        // A different last character reveals a string that was cut or shifted by one. The empty
        // string has no last character to set.
        if (!text.empty())
            text.back() = 'y';
        auto out = Archive::ForStoring();
        out.WriteString(text);
        const Bytes& b = out.GetBuffer();
        ASSERT_EQ(b.size(), c.prefix.size() + c.length);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + c.prefix.size()), c.prefix);
        auto in = Archive::ForLoading(b, none);
        EXPECT_EQ(in.ReadString(), text);
        EXPECT_TRUE(in.IsAtEnd());
    }
}

TEST(ArchivePrimitives, Utf16StringsAreReadAsUtf8) {
    struct Case {
        Bytes data;
        std::string text;
    };
    // After the marker FF FE FF comes a length in 16-bit units, in the same short or long forms as
    // for 8-bit text. The pair D83D DE00 counts as two units and becomes one four-byte UTF-8
    // character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
    const Case cases[] = {
        // marker, 2 units: 'A', e-acute
        {{0xFF, 0xFE, 0xFF, 0x02, 0x41, 0x00, 0xE9, 0x00}, "A\xC3\xA9"},
        // surrogate pair U+1F600
        {{0xFF, 0xFE, 0xFF, 0x02, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        // a lone high surrogate becomes U+FFFD
        {{0xFF, 0xFE, 0xFF, 0x01, 0x3D, 0xD8}, "\xEF\xBF\xBD"},
        // marker then the u16 length form: CJK ideograph U+4E2D
        {{0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x2D, 0x4E}, "\xE4\xB8\xAD"},
        // empty wide string
        {{0xFF, 0xFE, 0xFF, 0x00}, ""},
    };
    ArchiveClassRegistry none;
    for (const Case& c : cases) {
        auto in = Archive::ForLoading(c.data, none);
        EXPECT_EQ(in.ReadString(), c.text);
        EXPECT_TRUE(in.IsAtEnd());
    }
}

// Text fields are CP-1252 (or the marked UTF-16 form) in the file and UTF-8 in memory, both ways.
TEST(ArchiveText, GoldenBytesBothWays) {
    struct Case {
        Bytes stored;
        std::string text;
        // Shown by SCOPED_TRACE when a case fails, since the raw bytes alone would not tell which
        // one it was.
        const char* why;
    };
    // The prefix counts stored bytes, not UTF-8 bytes. The first name is 22 bytes in the file but
    // 25 in memory, because the dash grows from one byte to three and the umlaut from one to two.
    // A single character outside CP-1252 moves the whole string to the marked form, so the space
    // beside the Cyrillic letter becomes 20 00.
    const Case cases[] = {
        {{22,  'D', 'r', 'e',  'h', 'b', 'a',  'n', 'k', ' ', 'N', 'r',
          '.', '1', ' ', 0x96, ' ', 'M', 0xFC, 'l', 'l', 'e', 'r'},
         "Drehbank Nr.1 \xE2\x80\x93 M\xC3\xBCller",
         "a name written on Windows: en dash and u-umlaut in CP-1252"},
        {{5, 0x80, 'S', 0x8A, 0xDF, 0xFF},
         "\xE2\x82\xAC"
         "S\xC5\xA0\xC3\x9F\xC3\xBF",
         "euro sign, S-caron, sharp s, y-umlaut"},
        {{3, 'a', 'b', 'c'}, "abc", "plain ASCII"},
        // Characters CP-1252 cannot hold: Cyrillic and CJK go in the marked form.
        {{0xFF, 0xFE, 0xFF, 0x03, 0x1A, 0x04, 0x20, 0x00, 0x71, 0x67},
         "\xD0\x9A \xE6\x9D\xB1",
         "Cyrillic Ka, CJK east"},
        {{0xFF, 0xFE, 0xFF, 0x02, 0x3D, 0xD8, 0x00, 0xDE},
         "\xF0\x9F\x98\x80",
         "beyond the basic plane: a surrogate pair"},
    };
    ArchiveClassRegistry none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto in = Archive::ForLoading(c.stored, none);
        EXPECT_EQ(in.ReadString(), c.text);
        EXPECT_TRUE(in.IsAtEnd());
        // The writer gets only the UTF-8 text and has to arrive at the same form again, so the
        // choice between 8-bit and marked must depend on the characters alone.
        auto out = Archive::ForStoring();
        out.WriteString(c.text);
        EXPECT_EQ(out.GetBuffer(), c.stored);
    }
}

// Whatever 8-bit string a Windows program wrote reads and writes back unchanged, the five bytes
// CP-1252 leaves undefined included; a marked string stays marked.
TEST(ArchiveText, EveryByteStringSurvivesLoadAndSave) {
    Bytes stored = {0xFF, 0xFF, 0x00};  // FF + u16 length 255: every byte value but 0
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 1; b < 256; ++b)
        stored.push_back(static_cast<uint8_t>(b));
    // Starts a second string of four bytes, built from values that have no character in CP-1252.
    stored.push_back(4);
    for (uint8_t b : {0x81, 0x8D, 0x8F, 0x9D})
        stored.push_back(b);
    const Bytes marked = {0xFF, 0xFE, 0xFF, 0x02, 0x41, 0x00, 0xE9, 0x00};  // could be 8-bit, but was not
    stored.insert(stored.end(), marked.begin(), marked.end());

    ArchiveClassRegistry none;
    auto in = Archive::ForLoading(stored, none);
    const std::string all = in.ReadString();
    const std::string undefined = in.ReadString();
    const std::string wide = in.ReadString();
    EXPECT_TRUE(in.IsAtEnd());
    // An undefined byte is read as the code point of the same number: 0x81 becomes U+0081, which
    // is C2 81 in UTF-8. That keeps it distinct from every defined character, so the writer can
    // turn it back into the same byte.
    EXPECT_EQ(undefined, "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x9D");
    auto out = Archive::ForStoring();
    out.WriteString(all);
    out.WriteString(undefined);
    out.WriteString(wide);
    // The first two strings must come back byte for byte. The eight bytes of the marked string are
    // cut off here because the writer gives that text another form.
    Bytes expected(stored.begin(), stored.end() - static_cast<long>(marked.size()));
    // "A" and e-acute fit CP-1252, so the writer chooses the 8-bit form, as Windows programs do.
    for (uint8_t b : {0x02, 0x41, 0xE9})
        expected.push_back(b);
    EXPECT_EQ(out.GetBuffer(), expected);
}

TEST(ArchiveText, ByteFieldsStayBytes) {
    const std::string bytes = "\x03\x80\xFF";
    auto out = Archive::ForStoring();
    // No character conversion takes place in this pair of calls. As text, the lone byte 0x80 in
    // memory would not be valid UTF-8, and in the file it would stand for the euro sign.
    out.WriteByteString(bytes);
    EXPECT_EQ(out.GetBuffer(), (Bytes{3, 0x03, 0x80, 0xFF}));
    ArchiveClassRegistry none;
    auto in = Archive::ForLoading(out.GetBuffer(), none);
    EXPECT_EQ(in.ReadByteString(), bytes);
}

// A length is compared with the remaining data before it is used, so a damaged file cannot cause a
// huge allocation or a read past the end.
TEST(ArchivePrimitives, StringLengthsBeyondTheDataAreRefused) {
    ArchiveClassRegistry none;
    auto readString = [](Archive& a) { a.ReadString(); };
    // Each case announces more than it holds. The wide string of 3 units needs 6 bytes and has 5,
    // so the check must count bytes and not units. The last case announces 0x7FFFFFFFFFFFFFFF
    // units, and doubling that for the byte count exceeds a signed 64-bit size.
    const Bytes cases[] = {
        {0x05, 'a', 'b'},                                                       // short form
        {0xFF, 0x00, 0x01},                                                     // u16 form, 256 bytes
        {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F},                             // u32 form
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0x80},  // u64 form
        {0xFF, 0xFE, 0xFF, 0x03, 0x41, 0x00, 0x42, 0x00, 0x43},                 // wide: 3 units, 5 bytes
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
    };
    for (const Bytes& data : cases)
        EXPECT_EQ(FailureCause(data, none, readString), Cause::kBadLength);
    // Here the prefix itself is cut: FF calls for a two-byte length and one byte is left. With no
    // length to judge, the cause is the end of the file.
    EXPECT_EQ(FailureCause(Bytes{0xFF, 0x00}, none, readString), Cause::kEndOfFile);
}

TEST(ArchivePrimitives, CountForms) {
    struct Case {
        size_t count;
        Bytes bytes;
    };
    // Counts have their own escape, separate from that of strings. A u16 holds up to 0xFFFE, and
    // FF FF announces a u32, so 0xFFFF itself needs six bytes.
    const Case cases[] = {
        {0, {0x00, 0x00}},
        {0xFFFE, {0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    ArchiveClassRegistry none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        auto out = Archive::ForStoring();
        out.WriteCount(c.count);
        EXPECT_EQ(out.GetBuffer(), c.bytes);
        // ReadCount(1) demands at least one byte for each counted element, so the count alone
        // would be refused. The zeros are never read.
        Bytes data(c.count, 0);  // room for one-byte elements after the count
        data.insert(data.begin(), c.bytes.begin(), c.bytes.end());
        auto in = Archive::ForLoading(data, none);
        EXPECT_EQ(in.ReadCount(1), c.count);
    }
    // A count larger than what remains is refused before anyone allocates for it.
    EXPECT_EQ(FailureCause(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}, none, [](Archive& a) { a.ReadCount(); }),
              Cause::kBadLength);
    // Three elements of at least 4 bytes need 12, and only 5 follow the count. With one byte per
    // element the same data would pass.
    EXPECT_EQ(FailureCause(Bytes{0x03, 0x00, 0, 0, 0, 0, 0}, none, [](Archive& a) { a.ReadCount(4); }),
              Cause::kBadLength);
}

TEST(ArchivePrimitives, WrongDirectionIsRefused) {
    ArchiveClassRegistry none;
    // An archive works in one direction for its whole life. Reading from a storing archive throws,
    // and so does writing to a loading one, even when the object to write is null.
    auto out = Archive::ForStoring();
    EXPECT_THROW(out.ReadU32(), ArchiveException);
    EXPECT_THROW(out.ReadString(), ArchiveException);
    Bytes data{0, 0, 0, 0};
    auto in = Archive::ForLoading(data, none);
    EXPECT_THROW(in.WriteU32(1), ArchiveException);
    EXPECT_THROW(in.WriteObject(nullptr), ArchiveException);
    try {
        in.WriteString("x");
        FAIL();
    } catch (const ArchiveException& e) {
        EXPECT_EQ(e.GetCause(), Cause::kWrongMode);
    }
}

// ---- Golden files --------------------------------------------------------------------------------

TEST(ArchiveGolden, EmptyShopFloorFile) {
    // An empty list is just its count, two zero bytes. The u32 after it is written by the caller
    // and does not belong to the list.
    auto out = Archive::ForStoring();
    std::vector<ArchiveObject*> machines;
    out.WriteObjectList(machines);
    out.WriteU32(1);
    EXPECT_EQ(out.GetBuffer(), (Bytes{0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

// The parts are the file's leading number (4 bytes), the child count 0 (2), the node block with
// version, name length and name (4 + 1 + 8) and the folder's closing number (4), together 23.
Bytes EmptyJobFile() { return Concat({{1, 0, 0, 0}, {0, 0}, {1, 0, 0, 0}, {8}, Text("Untitled"), {1, 0, 0, 0}}); }

TEST(ArchiveGolden, EmptyJobFileIs23Bytes) {
    TParent root;
    auto out = Archive::ForStoring();
    out.WriteI32(1);
    root.Serialize(out);  // the root record is written directly, without a tag
    EXPECT_EQ(out.GetBuffer().size(), 23u);
    EXPECT_EQ(out.GetBuffer(), EmptyJobFile());

    const ArchiveClassRegistry registry = JobRegistry();
    auto in = Archive::ForLoading(out.GetBuffer(), registry);
    EXPECT_EQ(in.ReadI32(), 1);
    TParent loaded;
    // The root has no tag, so it cannot be read with ReadObject. The caller creates it and calls
    // Serialize, just as it was written.
    loaded.Serialize(in);
    EXPECT_EQ(loaded.name, "Untitled");
    EXPECT_TRUE(loaded.children.empty());
    EXPECT_TRUE(in.IsAtEnd());
}

Bytes JobsTreeFile() {
    // FF FF marks a new class, followed by its schema, the length of its name and the name.
    // Classes and objects draw from one counter: CChildNode is 1, entry A is 2, CParentNode is 3
    // and Sub is 4. The second file entry names its class as 0x8000 + 1, stored 01 80. The block
    // with Jobs stands last because a folder writes its children before itself.
    return Concat({{1, 0, 0, 0},
                   {3, 0},
                   {0xFF, 0xFF, 1, 0, 10, 0},
                   Text("CChildNode"),
                   {1, 0, 0, 0, 1, 'A', 1, 0, 0, 0, 10},
                   Text("C:\\nc\\a.nc"),
                   {0xFF, 0xFF, 1, 0, 11, 0},
                   Text("CParentNode"),
                   {0, 0, 1, 0, 0, 0, 3},
                   Text("Sub"),
                   {1, 0, 0, 0},
                   {0x01, 0x80},  // second file entry: class reference to CChildNode
                   {1, 0, 0, 0, 1, 'B', 1, 0, 0, 0, 0},
                   {1, 0, 0, 0, 4},
                   Text("Jobs"),
                   {1, 0, 0, 0}});
}

TEST(ArchiveGolden, JobTreeWithNewClassTagsAndClassReference) {
    TParent root;
    root.name = "Jobs";
    root.children.push_back(MakeChild("A", "C:\\nc\\a.nc"));
    auto sub = std::make_unique<TParent>();
    sub->name = "Sub";
    root.children.push_back(std::move(sub));
    // A second entry of a class already seen makes the writer use a class reference, and its empty
    // path is stored as a single zero length byte.
    root.children.push_back(MakeChild("B", ""));

    auto out = Archive::ForStoring();
    out.WriteI32(1);
    root.Serialize(out);
    EXPECT_EQ(out.GetBuffer(), JobsTreeFile());

    const ArchiveClassRegistry registry = JobRegistry();
    auto in = Archive::ForLoading(out.GetBuffer(), registry);
    EXPECT_EQ(in.ReadI32(), 1);
    TParent loaded;
    loaded.Serialize(in);
    EXPECT_TRUE(in.IsAtEnd());
    EXPECT_EQ(loaded.name, "Jobs");
    ASSERT_EQ(loaded.children.size(), 3u);
    // The list hands out TNode pointers. The cast proves that the registry created the class named
    // in the file and not merely some node.
    auto* a = dynamic_cast<TChild*>(loaded.children[0].get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->path, "C:\\nc\\a.nc");
    auto* s = dynamic_cast<TParent*>(loaded.children[1].get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, "Sub");
    auto* b = dynamic_cast<TChild*>(loaded.children[2].get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name, "B");
}

TEST(ArchiveGolden, ObjectsAndClassesShareOneIndexCounter) {
    // One holder (class 1, object 2) referring to: a COther (class 3, object 4), a CChildNode
    // (class 5, object 6), the COther again (back reference 4), null, a second COther (0x8003).
    TOther first, second;
    first.value = 10;
    second.value = 20;
    TChild leaf;
    TRefHolder holder;
    // The list puts a repeat, a null and a second object of a known class side by side, so each
    // kind of short tag appears once.
    holder.refs = {&first, &leaf, &first, nullptr, &second};
    auto out = Archive::ForStoring();
    out.WriteObject(&holder);
    const Bytes expected = Concat({{0xFF, 0xFF, 1, 0, 10, 0},
                                   Text("CRefHolder"),
                                   {5, 0},
                                   {0xFF, 0xFF, 7, 0, 6, 0},
                                   Text("COther"),
                                   {10, 0, 0, 0},
                                   {0xFF, 0xFF, 1, 0, 10, 0},
                                   Text("CChildNode"),
                                   {1, 0, 0, 0, 8},
                                   Text("Untitled"),
                                   {1, 0, 0, 0, 0},
                                   {0x04, 0x00},
                                   {0x00, 0x00},
                                   {0x03, 0x80, 20, 0, 0, 0}});
    EXPECT_EQ(out.GetBuffer(), expected);

    const ArchiveClassRegistry registry = WideRegistry();
    auto in = Archive::ForLoading(out.GetBuffer(), registry);
    auto loaded = in.ReadOwnedObject<TRefHolder>();
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(in.IsAtEnd());
    ASSERT_EQ(loaded->refs.size(), 5u);
    // The holder's plain references do not own: take the new objects over for cleanup.
    std::unique_ptr<ArchiveObject> own0(loaded->refs[0]), own1(loaded->refs[1]), own4(loaded->refs[4]);
    // Entry 2 is the same object as entry 0, so it gets no owner of its own above, as a second one
    // would delete it twice.
    EXPECT_EQ(loaded->refs[2], loaded->refs[0]);
    EXPECT_EQ(loaded->refs[3], nullptr);
    auto* o = dynamic_cast<TOther*>(loaded->refs[4]);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->value, 20u);
    // The tag of this object is only the class reference 03 80, which carries no schema. The 7 has
    // to be remembered from the first COther.
    EXPECT_EQ(o->schemaSeen, 7u);
}

TEST(ArchiveGolden, LongIndexForms) {
    // 0x7FFD leaves take class 1 and objects 2..0x7FFE; the first folder's class is then 0x7FFF,
    // the folder itself 0x8000. A second folder needs the long class form, and a repeat of the
    // first folder the long object form.
    TRefHolder holder;  // written directly, so it takes no index
    std::vector<std::unique_ptr<TChild>> leaves;
    // With 0x7FFD entries plus the three folder references below, the count is exactly 0x8000,
    // which still fits the short count form.
    for (int i = 0; i < 0x7FFD; ++i)
        leaves.push_back(std::make_unique<TChild>());
    for (auto& l : leaves)
        holder.refs.push_back(l.get());
    TParent f1, f2;
    holder.refs.push_back(&f1);
    holder.refs.push_back(&f2);
    holder.refs.push_back(&f1);

    auto out = Archive::ForStoring();
    holder.Serialize(out);
    const Bytes& b = out.GetBuffer();
    const Bytes folderRecord = Concat({{0, 0, 1, 0, 0, 0, 8}, Text("Untitled"), {1, 0, 0, 0}});
    // The short forms end at 0x7FFE because FF 7F announces a long index and 0x8000 + 0x7FFF would
    // be FF FF, the new-class mark. In the long form the top bit of a u32 marks a class, so class
    // 0x7FFF is 0x80007FFF, stored FF 7F 00 80. The object 0x8000 has that bit clear.
    const Bytes tail = Concat({{0xFF, 0xFF, 1, 0, 11, 0},
                               Text("CParentNode"),
                               folderRecord,
                               {0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80},  // class 0x7FFF, long form
                               folderRecord,
                               {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00}});  // object 0x8000, long form
    ASSERT_GT(b.size(), tail.size());
    // Only the end is compared, since the thousands of equal leaf records before it add nothing to
    // the check of long indexes.
    EXPECT_EQ(Bytes(b.end() - tail.size(), b.end()), tail);
    EXPECT_EQ((Bytes(b.begin(), b.begin() + 2)), (Bytes{0x00, 0x80}));  // count 0x8000

    const ArchiveClassRegistry registry = WideRegistry();
    auto in = Archive::ForLoading(b, registry);
    TRefHolder loaded;
    loaded.Serialize(in);
    EXPECT_TRUE(in.IsAtEnd());
    ASSERT_EQ(loaded.refs.size(), 0x8000u);
    // The last entry repeats the first folder, so it is left out here. Including it would give one
    // object two owners.
    std::vector<std::unique_ptr<ArchiveObject>> owned(loaded.refs.begin(), loaded.refs.end() - 1);
    EXPECT_EQ(loaded.refs.back(), loaded.refs[0x7FFD]);
    EXPECT_NE(loaded.refs[0x7FFE], loaded.refs[0x7FFD]);
    EXPECT_NE(dynamic_cast<TParent*>(loaded.refs[0x7FFE]), nullptr);
}

// ---- Ownership and references --------------------------------------------------------------------

TEST(ArchiveObjects, BackReferencesComeBackUnownedAndAreRefusedInOwningLists) {
    TChild leaf;
    std::vector<ArchiveObject*> twice = {&leaf, &leaf};
    auto out = Archive::ForStoring();
    out.WriteObjectList(twice);
    // The leaf's class has index 1 and the leaf index 2, so the second mention is just the two
    // bytes 02 00.
    EXPECT_EQ(Bytes(out.GetBuffer().end() - 2, out.GetBuffer().end()), (Bytes{0x02, 0x00}));

    const ArchiveClassRegistry registry = JobRegistry();
    {
        auto in = Archive::ForLoading(out.GetBuffer(), registry);
        ASSERT_EQ(in.ReadCount(2), 2u);
        auto first = in.ReadObject<TNode>();
        EXPECT_TRUE(first.owned);
        EXPECT_FALSE(first.IsBackReference());
        // The second read returns the same pointer with an empty owner. The object therefore lives
        // only as long as first.owned does.
        auto second = in.ReadObject<TNode>();
        EXPECT_TRUE(second.IsBackReference());
        EXPECT_EQ(second.object, first.object);
        EXPECT_FALSE(second.owned);
    }
    // An owning list would have to put the same object into two unique_ptrs, so a repeat is
    // refused instead of being deleted twice later.
    EXPECT_EQ(FailureCause(out.GetBuffer(), registry, [](Archive& a) { a.ReadOwnedObjectList<TNode>(); }),
              Cause::kBadIndex);
}

TEST(ArchiveObjects, ForgottenObjectsCannotBeReferencedAgain) {
    TChild leaf;
    std::vector<ArchiveObject*> twice = {&leaf, &leaf};
    auto out = Archive::ForStoring();
    out.WriteObjectList(twice);
    const ArchiveClassRegistry registry = JobRegistry();
    EXPECT_EQ(FailureCause(out.GetBuffer(), registry,
                           [](Archive& a) {
                               a.ReadCount();
                               auto first = a.ReadObject<TNode>();
                               // The archive remembers each object it has read by index.
                               // Forgetting it before the delete turns a later reference into
                               // kBadIndex, where it would otherwise yield a pointer to freed
                               // memory.
                               a.ForgetObject(first.object);
                               first.owned.reset();
                               a.ReadObject<TNode>();
                           }),
              Cause::kBadIndex);
}

TEST(ArchiveObjects, DocumentContextIsTyped) {
    struct Doc {
        int id = 3;
    } doc;
    auto out = Archive::ForStoring();
    // With no document set the answer is null, and so it is when the wrong type is asked for. Code
    // that uses the document must handle both.
    EXPECT_EQ(out.GetDocument<Doc>(), nullptr);
    out.SetDocument(&doc);
    EXPECT_EQ(out.GetDocument<Doc>(), &doc);
    EXPECT_EQ(out.GetDocument<int>(), nullptr);
}

TEST(ArchiveObjects, UserExceptionAbortsTheLoadAndFreesPartialObjects) {
    // Node block version 2 makes the test node throw the user exception inside a nested record.
    Bytes data = Concat({{1, 0},
                         {0xFF, 0xFF, 1, 0, 11, 0},
                         Text("CParentNode"),
                         {1, 0},
                         {0xFF, 0xFF, 1, 0, 10, 0},
                         Text("CChildNode"),
                         {2, 0, 0, 0}});
    const ArchiveClassRegistry registry = JobRegistry();
    auto in = Archive::ForLoading(data, registry);
    // The exception of the inner record passes through the reader of the outer folder unchanged,
    // at a moment when that folder is only half read and not yet in any list.
    EXPECT_THROW(in.ReadOwnedObjectList<TNode>(), platform::UserException);
    // Nothing more is read from an archive whose load failed.
    EXPECT_THROW(in.ReadObject<TNode>(), ArchiveException);
}

// ---- Refusals ------------------------------------------------------------------------------------

TEST(ArchiveRefusals, EveryTruncationOfAValidFileFailsCleanly) {
    // No shorter prefix can load, because the very last bytes belong to the root's closing number,
    // and a cut by one byte leaves three of its four. Only the exception type is checked: the
    // cause depends on whether the cut falls in a string or elsewhere.
    const Bytes full = JobsTreeFile();
    const ArchiveClassRegistry registry = JobRegistry();
    for (size_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + n);
        auto in = Archive::ForLoading(cut, registry);
        EXPECT_THROW(
            {
                in.ReadI32();
                TParent root;
                root.Serialize(in);
            },
            ArchiveException)
            << "length " << n;
    }
}

TEST(ArchiveRefusals, MalformedTags) {
    const ArchiveClassRegistry registry = WideRegistry();
    auto readNode = [](Archive& a) { a.ReadOwnedObject<TNode>(); };
    // Used for data whose first object is valid and whose second tag is wrong. Keeping first in a
    // variable keeps that object alive during the second read.
    auto readAny = [](Archive& a) {
        auto first = a.ReadObject<ArchiveObject>();
        auto second = a.ReadObject<ArchiveObject>();
    };
    // A valid leaf with an empty name and an empty path. It makes index 1 a class and index 2 an
    // object, so 01 00 refers to a class as if it were an object, and 02 80 does the reverse.
    const Bytes leafNew = Concat({{0xFF, 0xFF, 1, 0, 10, 0}, Text("CChildNode"), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0}});
    struct Case {
        const char* what;
        Bytes data;
        bool twoReads;
        Cause cause;
    };
    // The 64 characters of the overlong class name are all there, so that refusal is not for
    // missing data. The final case has no value bytes after its tag: the cause kWrongKind instead
    // of kEndOfFile shows that the kind is checked before the object reads anything.
    const Case cases[] = {
        {"unknown class", Concat({{0xFF, 0xFF, 1, 0, 8, 0}, Text("CMachine")}), false, Cause::kBadClass},
        {"name differs in case", Concat({{0xFF, 0xFF, 1, 0, 10, 0}, Text("cchildnode")}), false, Cause::kBadClass},
        {"empty class name", {0xFF, 0xFF, 1, 0, 0, 0}, false, Cause::kBadClass},
        {"class name of 64", Concat({{0xFF, 0xFF, 1, 0, 64, 0}, Bytes(64, 'C')}), false, Cause::kBadClass},
        {"name beyond the data", Concat({{0xFF, 0xFF, 1, 0, 10, 0}, Text("CChild")}), false, Cause::kEndOfFile},
        {"other schema", Concat({{0xFF, 0xFF, 2, 0, 10, 0}, Text("CChildNode")}), false, Cause::kBadSchema},
        {"object reference out of range", {0x05, 0x00}, false, Cause::kBadIndex},
        {"long object reference out of range", {0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}, false, Cause::kBadIndex},
        {"class reference before any class", {0x01, 0x80}, false, Cause::kBadIndex},
        {"long class reference out of range", {0xFF, 0x7F, 0x09, 0x00, 0x00, 0x80}, false, Cause::kBadIndex},
        {"object reference naming a class", Concat({leafNew, {0x01, 0x00}}), true, Cause::kBadIndex},
        {"class reference naming an object", Concat({leafNew, {0x02, 0x80}}), true, Cause::kBadIndex},
        {"class reference to index 0", {0x00, 0x80}, false, Cause::kBadIndex},
        {"class the reader does not expect", Concat({{0xFF, 0xFF, 7, 0, 6, 0}, Text("COther")}), false,
         Cause::kWrongKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.twoReads ? FailureCause(c.data, registry, readAny) : FailureCause(c.data, registry, readNode),
                  c.cause);
    }
}

TEST(ArchiveRefusals, BackReferenceOfTheWrongKind) {
    TOther other;
    std::vector<ArchiveObject*> list = {&other, &other};
    auto out = Archive::ForStoring();
    out.WriteObjectList(list);
    const ArchiveClassRegistry registry = WideRegistry();
    EXPECT_EQ(FailureCause(out.GetBuffer(), registry,
                           [](Archive& a) {
                               a.ReadCount();
                               auto first = a.ReadObject<TOther>();
                               // The second tag points back to the COther, which exists but is not
                               // a TNode. References need the same kind check as new objects, or
                               // the caller would get a pointer of the wrong type.
                               a.ReadObject<TNode>();
                           }),
              Cause::kWrongKind);
}

TEST(ArchiveRefusals, ClassesOutsideTheRegistryOfThisFileKind) {
    TOther other;
    auto out = Archive::ForStoring();
    out.WriteObject(&other);
    // The tag is well formed and the class exists in the program. It is refused only because this
    // registry does not list it.
    const ArchiveClassRegistry jobs = JobRegistry();  // knows no COther
    EXPECT_EQ(FailureCause(out.GetBuffer(), jobs, [](Archive& a) { a.ReadObject(); }), Cause::kBadClass);
}

TEST(ArchiveRefusals, AnySchemaClassesReportTheStoredSchema) {
    ArchiveClassRegistry registry;
    registry.Register<TOther>("COther", ArchiveClassRegistry::kAnySchema);
    // The stored schema is 3 although TOther itself reports 7, so schemaSeen can only have come
    // from the file.
    const Bytes data = Concat({{0xFF, 0xFF, 3, 0, 6, 0}, Text("COther"), {9, 0, 0, 0}});
    auto in = Archive::ForLoading(data, registry);
    EXPECT_EQ(in.GetObjectSchema(), Archive::kNoSchema);
    auto o = in.ReadOwnedObject<TOther>();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->schemaSeen, 3u);
    EXPECT_EQ(o->value, 9u);
    // The schema is gone again once the object has been read, so it cannot be mistaken for that of
    // a later object.
    EXPECT_EQ(in.GetObjectSchema(), Archive::kNoSchema);
}

TEST(ArchiveRefusals, DeepNestingIsRefused) {
    // Folders each holding one folder: count 1, then a class reference, 4 bytes a level.
    auto nested = [](size_t depth) {
        // The first level needs the full class tag, and this class gets index 1. Each further
        // level is a count of 1 and the reference 01 80.
        Bytes data = Concat({{1, 0}, {0xFF, 0xFF, 1, 0, 11, 0}, Text("CParentNode")});
        for (size_t i = 1; i < depth; ++i)
            data.insert(data.end(), {1, 0, 0x01, 0x80});
        // The innermost folder has an empty list. The node blocks follow from the inside out, one
        // for each level with 9 bytes: version 1, an empty name and the closing 1.
        data.insert(data.end(), {0, 0});
        for (size_t i = 0; i < depth; ++i)
            data.insert(data.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0});
        return data;
    };
    const ArchiveClassRegistry registry = JobRegistry();
    {
        // The limit itself is still allowed. Together with the next case this fixes the boundary
        // to the exact level.
        const Bytes ok = nested(Archive::kMaxNestingDepth);
        auto in = Archive::ForLoading(ok, registry);
        EXPECT_EQ(in.ReadOwnedObjectList<TNode>().size(), 1u);
        EXPECT_TRUE(in.IsAtEnd());
    }
    EXPECT_EQ(FailureCause(nested(Archive::kMaxNestingDepth + 1), registry,
                           [](Archive& a) { a.ReadOwnedObjectList<TNode>(); }),
              Cause::kBadData);
    // Each level is a nested call in the reader, so the refusal has to come at the limit, before a
    // file this deep can use up the stack.
    EXPECT_EQ(FailureCause(nested(200000), registry, [](Archive& a) { a.ReadOwnedObjectList<TNode>(); }),
              Cause::kBadData);
}

// The writer stops where the reader stops: the deepest nesting read is written, one more is not.
TEST(ArchiveRefusals, NestingTheReaderRefusesIsNotWritten) {
    for (const uint32_t depth : {Archive::kMaxNestingDepth, Archive::kMaxNestingDepth + 1}) {
        SCOPED_TRACE(depth);
        std::vector<std::unique_ptr<TNode>> top;
        top.push_back(std::make_unique<TParent>());
        // The pointer moves down to the newest folder while each folder is owned by the one above
        // it. Starting the loop at 1 counts the top folder as the first level.
        auto* inner = static_cast<TParent*>(top.back().get());
        for (uint32_t i = 1; i < depth; ++i) {
            inner->children.push_back(std::make_unique<TParent>());
            inner = static_cast<TParent*>(inner->children.back().get());
        }
        auto out = Archive::ForStoring();
        if (depth > Archive::kMaxNestingDepth) {
            try {
                out.WriteObjectList(top);
                ADD_FAILURE() << "written";
            } catch (const ArchiveException& e) {
                EXPECT_EQ(e.GetCause(), Cause::kBadData);
            }
            // Nothing was stored for this depth, so there is nothing to read back.
            continue;
        }
        out.WriteObjectList(top);
        const ArchiveClassRegistry registry = JobRegistry();
        auto in = Archive::ForLoading(out.GetBuffer(), registry);
        EXPECT_EQ(in.ReadOwnedObjectList<TNode>().size(), 1u);
        EXPECT_TRUE(in.IsAtEnd());
    }
}

TEST(ArchiveRefusals, NullElementsInOwningListsAreRefused) {
    const ArchiveClassRegistry registry = JobRegistry();
    // The data is a count of 1 and the null tag 00 00. A plain ReadObject gives null for that tag,
    // but users of an owning list may rely on every element being there.
    EXPECT_EQ(FailureCause(Bytes{1, 0, 0, 0}, registry, [](Archive& a) { a.ReadOwnedObjectList<TNode>(); }),
              Cause::kBadData);
}

// ---- Files ---------------------------------------------------------------------------------------

class ArchiveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string. That same
        // string then holds the name of the new directory.
        std::string pattern = (std::filesystem::temp_directory_path() / "archive_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // Runs after a failed assertion too, so files left by a test that stopped early go as well.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ArchiveFiles, AtomicWriteThenLoad) {
    const std::string path = (dir_ / "jobs.zjb").string();
    platform::WriteFileAtomically(path, JobsTreeFile());
    const ArchiveClassRegistry registry = JobRegistry();
    auto in = Archive::ForLoadingFile(path, registry);
    EXPECT_EQ(in.ReadI32(), 1);
    TParent root;
    root.Serialize(in);
    EXPECT_EQ(root.children.size(), 3u);

    // Replacing keeps the permission bits and leaves no temporary file behind.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    platform::WriteFileAtomically(path, EmptyJobFile());
    EXPECT_EQ(platform::ReadWholeFile(path), EmptyJobFile());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type from st_mode and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The document must be the one entry in the directory. The iterator lists hidden names as
    // well, so a remaining temporary file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(ArchiveFiles, PlainWriteAndFileErrors) {
    const std::string path = (dir_ / "shop.zsf").string();
    auto out = Archive::ForStoring();
    out.WriteCount(0);
    out.WriteU32(1);
    out.WriteToFile(path);
    EXPECT_EQ(platform::ReadWholeFile(path), (Bytes{0, 0, 1, 0, 0, 0}));

    const ArchiveClassRegistry registry = JobRegistry();
    try {
        // A missing file keeps its system error number in the exception, so callers can tell it
        // from a file that exists and is damaged.
        Archive::ForLoadingFile((dir_ / "missing.zsf").string(), registry);
        FAIL();
    } catch (const ArchiveException& e) {
        EXPECT_EQ(e.GetCause(), Cause::kFileError);
        EXPECT_EQ(e.GetErrno(), ENOENT);
    }
    EXPECT_THROW(platform::ReadWholeFile(dir_.string()), ArchiveException);
    // Missing parent directories are not created by a save. It fails instead.
    EXPECT_THROW(platform::WriteFileAtomically((dir_ / "no" / "such.zsf").string(), EmptyJobFile()), ArchiveException);
}

// A file read whole: what it holds, to its end, with no room to spare left from looking for the end.
TEST_F(ArchiveFiles, ReadWholeFileReadsExactlyTheFile) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty.bin", {}},
        {"small.bin", {1, 2, 3}},
        {"block.bin", Bytes(65536, 7)},
        {"odd.bin", Bytes(100003, 9)},
    };
    for (const auto& c : cases) {
        const std::string path = (dir_ / c.name).string();
        // The unnamed stream is destroyed at the end of the statement, so the data is flushed and
        // the file closed before it is read.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        const std::vector<uint8_t> read = platform::ReadWholeFile(path);
        EXPECT_EQ(read, c.bytes) << c.name;
        // The capacity shows what the size hides: a buffer that was enlarged to look for the end
        // of the file must not remain enlarged.
        EXPECT_EQ(read.capacity(), c.bytes.size()) << c.name;
    }
}

// Files longer than their size said when they were opened (/proc's report 0) are read to their end;
// a FIFO is refused without waiting for a writer, and a file over the limit without reading it.
TEST_F(ArchiveFiles, ReadWholeFileGrownFifoAndLimit) {
    for (const char* path : {"/proc/self/cmdline", "/proc/self/environ"}) {
        std::ifstream in(path, std::ios::binary);
        const Bytes expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(expected.empty()) << path;
        EXPECT_EQ(platform::ReadWholeFile(path), expected) << path;
    }
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = (dir_ / "huge.bin").string();
    std::ofstream(huge).close();
    // 1 << 30 is 1 GiB, and one more byte is the smallest size over the limit. truncate needs an
    // existing file, which is why an empty one is created first.
    ASSERT_EQ(::truncate(huge.c_str(), (off_t{1} << 30) + 1), 0);  // sparse: no disk used
    for (const auto& [path, error] : {std::pair{fifo, EINVAL}, std::pair{huge, EFBIG}}) {
        try {
            platform::ReadWholeFile(path);
            ADD_FAILURE() << "read " << path;
        } catch (const ArchiveException& e) {
            EXPECT_EQ(e.GetErrno(), error) << path;
        }
    }
}

// A document shared through a symbolic link: the save updates the shared copy, keeps its mode and
// leaves the link in place.
TEST_F(ArchiveFiles, AtomicWriteThroughALinkReplacesItsTarget) {
    std::filesystem::create_directory(dir_ / "shared");
    const std::string target = (dir_ / "shared" / "real.zxp").string();
    const std::string link = (dir_ / "link.zxp").string();
    platform::WriteFileAtomically(target, JobsTreeFile());
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    platform::WriteFileAtomically(link, EmptyJobFile());
    struct stat st {};
    // lstat describes the link itself and stat, further down, the file behind it. Both are needed
    // to show that the link survived and the target kept its mode.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(platform::ReadWholeFile(target), EmptyJobFile());
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// A co-worker who can write the shared folder puts a link where the document was: the save is
// refused naming the link, and neither the link nor the file it points to changes. A link of
// another user can only be planted by root here, so the test needs root.
TEST_F(ArchiveFiles, AtomicWriteRefusesALinkOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link owned by another user";
    const std::string victim = (dir_ / "victim.txt").string();
    platform::WriteFileAtomically(victim, JobsTreeFile());
    const std::string own = (dir_ / "own.zxp").string();
    const std::string planted = (dir_ / "cell.zxp").string();
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    // lchown changes the owner of the link. Plain chown would follow it and change the victim file
    // instead.
    ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
    // The user's own link to the planted one: the walk stops at the first foreign link.
    ASSERT_EQ(::symlink("cell.zxp", own.c_str()), 0);
    for (const std::string& path : {planted, own}) {
        try {
            platform::WriteFileAtomically(path, EmptyJobFile());
            ADD_FAILURE() << "saved through " << path;
        } catch (const ArchiveException& e) {
            EXPECT_EQ(e.GetErrno(), EACCES);
            // The message must name the planted link even when the save started from the user's
            // own link, since that is the one to look at.
            EXPECT_NE(std::string(e.what()).find("the symbolic link \"" + planted + "\" belongs to another user"),
                      std::string::npos)
                << e.what();
        }
        struct stat st {};
        ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        // Checked for each path, as a refusal that came after writing would already have changed
        // the victim.
        EXPECT_EQ(platform::ReadWholeFile(victim), JobsTreeFile());
    }
}

// The saved file keeps the mode of a file of the user's own. A file another user put there first
// (0666 in a shared folder) gives a new file's mode, never wider than its own: the planter does not
// choose who may read or change the user's document.
TEST_F(ArchiveFiles, AtomicWriteTakesTheOldModeOnlyFromTheUsersOwnFile) {
    // A new file gets 0666 without the umask bits 022, which is 0644. The foreign 0666 is
    // therefore cut to 0644, while the foreign 0600 stays 0600 because it is narrower. For the
    // user's own file 0640 is simply kept.
    const struct {
        const char* why;
        mode_t oldMode;
        bool foreign;
        mode_t expected;
    } cases[] = {
        {"own file", 0640, false, 0640},
        {"another user's open file", 0666, true, 0644},
        {"another user's private file", 0600, true, 0600},
    };
    // The expected modes depend on the umask, so it is set to a known value and put back after the
    // loop.
    const mode_t previous = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.foreign && ::geteuid() != 0)
            continue;  // only root can make a file of another user
        const std::string path = (dir_ / "cell.zxp").string();
        // The file of the previous case may have another mode and owner, so each case starts with
        // a new one.
        std::filesystem::remove(path);
        { std::ofstream(path) << "planted"; }
        ASSERT_EQ(::chmod(path.c_str(), c.oldMode), 0);
        if (c.foreign) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        platform::WriteFileAtomically(path, EmptyJobFile());
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(platform::ReadWholeFile(path), EmptyJobFile());
    }
    ::umask(previous);
}

// The user sees the document's name when a save fails half-way (here: the file size limit stands
// in for a full disk), never the hidden temporary file's; the old file stays.
TEST_F(ArchiveFiles, AFailedSaveNamesTheDocument) {
    const std::string path = (dir_ / "doc.zxp").string();
    platform::WriteFileAtomically(path, EmptyJobFile());
    // The file size limit applies to a whole process and cannot be raised again without privilege.
    // Setting it in a child keeps it away from the other tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit of 4096 bytes lies below the 65536 written, so the save stops part way. With
        // SIGXFSZ ignored the write returns an error. By default the signal would end the process.
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        try {
            platform::WriteFileAtomically(path, std::vector<uint8_t>(65536, 7));
        } catch (const ArchiveException& e) {
            // The exit code carries the result: 0 for a proper message, 2 if the limit could not
            // be set, 3 for a wrong text and 4 if no exception came. _exit ends the child at once,
            // without running TearDown, which would delete the directory the parent still uses.
            const std::string text = e.what();
            ::_exit(text.find("\"" + path + "\"") != std::string::npos && text.find(".doc.zxp") == std::string::npos
                        ? 0
                        : 3);
        }
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(platform::ReadWholeFile(path), EmptyJobFile());
    // The unfinished temporary file must be removed on the failure path too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

// Temporary files of a writer that was killed go at the next save of the same document; those of
// a writer still running stay.
TEST_F(ArchiveFiles, LeftoverTemporariesOfKilledWritersGo) {
    const std::string path = (dir_ / "doc.zxp").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Until it is waited for, a finished child still holds its process number. After this call the
    // number belongs to no running process, which makes it a stand for a killed writer.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // The three names differ in one respect each: dead has the number of the ended child, live is
    // made without a number and counts as this process, and other belongs to a different document.
    const std::string dead = platform::TemporaryFileStem((dir_ / ".doc.zxp.tmp-").string(), child) + "Ab12Cd";
    const std::string live = platform::TemporaryFileStem((dir_ / ".doc.zxp.tmp-").string()) + "Ef34Gh";
    const std::string other = platform::TemporaryFileStem((dir_ / ".other.zxp.tmp-").string(), child) + "Ab12Cd";
    for (const auto& name : {dead, live, other})
        std::ofstream(name) << "x";
    platform::WriteFileAtomically(path, EmptyJobFile());
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(other));
}

// In a folder shared by users and computers the sweep takes only what this user wrote on this
// computer: a receive on another workstation, or another user's save, may be under way.
TEST_F(ArchiveFiles, LeftoversOfOtherUsersAndComputersStay) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const platform::TemporaryOwner self = platform::ThisTemporaryOwner();
    ASSERT_EQ(self.host.size(), 8u);
    ASSERT_EQ(self.boot.size(), 8u);
    // The replacement tag has to differ from this computer's own, so a second value is ready in
    // case the first happens to be the real one.
    const std::string otherTag = self.host == "0badc0de" ? "0badc0df" : "0badc0de";
    // The case before this boot uses the number of the running test and is still removed, since a
    // process number from an earlier boot says nothing about the processes of today. On another
    // computer even the number of an ended process proves nothing, so that file stays.
    const struct {
        const char* what;
        bool otherHost;
        bool otherBoot;
        pid_t writer;
        bool otherSweeper;  // the sweep runs for another user
        bool removed;
    } cases[] = {
        {"this user, this computer, writer gone", false, false, child, false, true},
        {"another computer, same number", true, false, child, false, false},
        {"another user's file", false, false, child, true, false},
        {"written before this boot", false, true, ::getpid(), false, true},
        {"writer still at work", false, false, ::getpid(), false, false},
    };
    const std::string prefix = (dir_ / "P1.NC.tmp-").string();
    for (const auto& c : cases) {
        // Builds the name by hand, host tag and boot tag joined without a separator, because
        // TemporaryFileStem is only called with a prefix and a process number in these tests. The
        // two tags rely on the fixed width of 8 checked above.
        const std::string name = prefix + (c.otherHost ? otherTag : self.host) + (c.otherBoot ? otherTag : self.boot) +
                                 "-" + std::to_string(c.writer) + "-1";
        std::ofstream(name) << "partial";
        platform::TemporaryOwner sweeper = self;
        // Without root the file cannot be given away, so the sweep pretends to be run by the next
        // user number instead.
        if (c.otherSweeper)
            sweeper.uid = self.uid + 1;
        platform::RemoveLeftoverTemporaries(prefix, sweeper);
        EXPECT_EQ(!std::filesystem::exists(name), c.removed) << c.what;
        // Files the sweep left are removed here, so they cannot affect the next case.
        std::filesystem::remove(name);
    }
    if (::geteuid() == 0) {  // the same with a file that really belongs to someone else
        // The writer is gone and host and boot match, so only the owner of the file can keep it
        // from being removed.
        const std::string foreign = platform::TemporaryFileStem(prefix, child) + "2";
        std::ofstream(foreign) << "partial";
        ASSERT_EQ(::chown(foreign.c_str(), 12345, 12345), 0);
        platform::RemoveLeftoverTemporaries(prefix);
        EXPECT_TRUE(std::filesystem::exists(foreign));
    }
}

}  // namespace
