/*
 * Reads and writes a binary stream of strings, counts and object graphs, one direction per
 * archive. ReadObjectImpl and WriteObject recurse through each object's Serialize. Classes and
 * objects share one running index, handed out in the same order on both sides, so a repeated
 * object or class shrinks to a tag; reader and writer must therefore change together. Format
 * errors throw ArchiveException, and a failed load also bars further object reads.
 */
#include "platform/archive.h"

#include <algorithm>
#include <limits>

#include "platform/text_encoding.h"

namespace platform {

namespace {

// The first word of an object record. Index 5 is stored as 0x0005 for an object and 0x8005 for a
// class; from index 0x7FFF on, kBigObjectTag comes first and a 32-bit index follows.
constexpr uint16_t kNullTag = 0;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint32_t kBigClassTag = 0x80000000u;
// Indexes must fit in 31 bits so that a class index can carry the big-class bit.
constexpr uint32_t kMaxIndex = 0x7FFFFFFEu;
constexpr size_t kMaxClassNameLength = 63;

// Class names from a file, fit for an error text.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

// ---- Registry ------------------------------------------------------------------------------------

void ArchiveClassRegistry::Register(std::string name, uint32_t schema, Factory factory) {
    // The entry copies name before the next line moves it into the key; the other order would
    // leave the entry nameless. Registering a name again replaces its entry.
    Entry entry{name, schema, std::move(factory)};
    m_Entries.insert_or_assign(std::move(name), std::move(entry));
}

const ArchiveClassRegistry::Entry* ArchiveClassRegistry::Find(std::string_view name) const {
    auto it = m_Entries.find(name);
    return it == m_Entries.end() ? nullptr : &it->second;
}

// ---- Construction --------------------------------------------------------------------------------

Archive::Archive(bool storing, const ArchiveClassRegistry* registry) : m_Storing(storing), m_Registry(registry) {
    // The reserved slot lets tag 0 mean null: the first class read gets index 1 and its first
    // object index 2.
    if (!storing)
        m_Loaded.push_back(LoadEntry{false, nullptr, 0, nullptr});  // index 0 is null
}

// Moving m_Owned hands over its heap buffer, so the copied m_Data still points at the right bytes.
Archive::Archive(Archive&&) noexcept = default;
Archive::~Archive() = default;

// Borrows the bytes: the caller keeps both data and registry alive as long as the archive reads.
Archive Archive::ForLoading(std::span<const uint8_t> data, const ArchiveClassRegistry& registry) {
    Archive ar(false, &registry);
    ar.m_Data = data.data();
    ar.m_Size = data.size();
    return ar;
}

Archive Archive::ForLoadingCopy(std::vector<uint8_t> data, const ArchiveClassRegistry& registry) {
    Archive ar(false, &registry);
    ar.m_Owned = std::move(data);
    // Taken from m_Owned after the move, since data no longer holds the bytes.
    ar.m_Data = ar.m_Owned.data();
    ar.m_Size = ar.m_Owned.size();
    return ar;
}

Archive Archive::ForLoadingFile(const std::string& path, const ArchiveClassRegistry& registry) {
    return ForLoadingCopy(ReadWholeFile(path), registry);
}

// Storing needs no registry, because each object supplies its own class name and schema.
Archive Archive::ForStoring() { return Archive(true, nullptr); }

// ---- Failures ------------------------------------------------------------------------------------

void Archive::Fail(ArchiveException::Cause cause, const std::string& text) {
    // Only a load is marked: ReadObjectImpl checks the flag and refuses any further object.
    if (!m_Storing)
        m_Failed = true;
    throw ArchiveException(cause, text);
}

void Archive::FailEndOfFile(size_t wanted) {
    Fail(ArchiveException::Cause::kEndOfFile, "archive data ends at offset " + std::to_string(m_Pos) + " where " +
                                                  std::to_string(wanted) + " more bytes were expected");
}

void Archive::FailWrongMode() const {
    throw ArchiveException(ArchiveException::Cause::kWrongMode, m_Storing ? "reading from an archive that is storing"
                                                                          : "writing to an archive that is loading");
}

// For callers that must own what they read: a back reference yields a pointer but leaves created
// empty, so there is nothing to take over.
void Archive::FailOwnedBackReference() {
    Fail(ArchiveException::Cause::kBadIndex,
         "back reference where a new object is required, before offset " + std::to_string(m_Pos));
}

void Archive::FailNullElement() {
    Fail(ArchiveException::Cause::kBadData, "null element in an object list before offset " + std::to_string(m_Pos));
}

// ---- Loading -------------------------------------------------------------------------------------

void Archive::ReadBytes(void* out, size_t count) {
    // Subtracting instead of adding count to m_Pos keeps a huge count from wrapping around; it
    // relies on m_Pos never passing m_Size.
    if (m_Size - m_Pos < count)
        FailEndOfFile(count);
    // Empty input may have a null data pointer, which memcpy must not get even for zero bytes.
    if (count != 0)
        std::memcpy(out, m_Data + m_Pos, count);
    m_Pos += count;
}

// The prefix grows in steps: one byte, then FF and a word, then FFFF and 32 bits, then FFFFFFFF
// and 64 bits. Length 300 is FF 2C 01. After the marker a second FFFE is a plain length of 65534.
uint64_t Archive::ReadStringLength(bool& wide) {
    wide = false;
    uint8_t b = ReadU8();
    if (b < 0xFF)
        return b;
    uint16_t w = ReadU16();
    if (w == 0xFFFE) {  // UTF-16 marker; the prefix starts again
        wide = true;
        b = ReadU8();
        if (b < 0xFF)
            return b;
        w = ReadU16();
    }
    if (w < 0xFFFF)
        return w;
    const uint32_t d = ReadU32();
    if (d < 0xFFFFFFFFu)
        return d;
    return ReadU64();
}

std::string Archive::ReadByteString() {
    if (m_Storing)
        FailWrongMode();
    const size_t start = m_Pos;
    bool wide = false;
    const uint64_t length = ReadStringLength(wide);
    const size_t remaining = m_Size - m_Pos;
    // A wide length that cannot fit becomes the maximum instead of being doubled, which could
    // overflow. With 7 bytes left, 3 units need 6 and pass; 4 units are refused below.
    const uint64_t bytes = wide ? (length > remaining / 2 ? std::numeric_limits<uint64_t>::max() : length * 2) : length;
    if (bytes > remaining) {
        Fail(ArchiveException::Cause::kBadLength, "string at offset " + std::to_string(start) + " claims " +
                                                      std::to_string(length) + " characters but only " +
                                                      std::to_string(remaining) + " bytes remain");
    }
    const uint8_t* p = m_Data + m_Pos;
    m_Pos += static_cast<size_t>(bytes);
    if (wide)
        return Utf16LeToUtf8(p, static_cast<size_t>(length));
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
}

std::string Archive::ReadString() {
    // An empty string (most stored strings of a large document) is its one length byte.
    if (!m_Storing && m_Pos < m_Size && m_Data[m_Pos] == 0) {
        ++m_Pos;
        return {};
    }
    // The marked form starts FF, then FFFE little-endian; it comes back as UTF-8 already.
    const bool marked = !m_Storing && m_Pos + 3 <= m_Size && m_Data[m_Pos] == 0xFF && m_Data[m_Pos + 1] == 0xFE &&
                        m_Data[m_Pos + 2] == 0xFF;
    // The prefix had to be examined before this call consumes it. Marked text is already UTF-8,
    // and converting it again would turn é (C3 A9) into two characters.
    std::string text = ReadByteString();
    // ASCII text (nearly every stored string) is the same in both encodings: kept, not copied.
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (marked || ascii)
        return text;  // moved out, not copied
    return Cp1252ToUtf8(text);
}

uint32_t Archive::ReadCount(size_t minBytesPerElement) {
    if (m_Storing)
        FailWrongMode();
    const size_t start = m_Pos;
    uint32_t count = ReadU16();
    if (count == 0xFFFF)
        count = ReadU32();
    const size_t remaining = m_Size - m_Pos;
    // Stops a damaged count before a caller sizes anything by it: 100 elements of at least 4 bytes
    // with 200 bytes left exceed 200 / 4 = 50. A minimum of 0 skips the test.
    if (minBytesPerElement != 0 && count > remaining / minBytesPerElement) {
        Fail(ArchiveException::Cause::kBadLength, "count " + std::to_string(count) + " at offset " +
                                                      std::to_string(start) + " exceeds the " +
                                                      std::to_string(remaining) + " bytes that remain");
    }
    return count;
}

// Returns the object for use, while created receives ownership only of a newly built one. Null and
// back references leave created untouched.
ArchiveObject* Archive::ReadObjectImpl(bool (*accepts)(const ArchiveObject*), std::unique_ptr<ArchiveObject>& created) {
    using Cause = ArchiveException::Cause;
    if (m_Storing)
        FailWrongMode();
    if (m_Failed)
        Fail(Cause::kBadData, "archive used again after a failed load");

    // Size 1 means only the null slot exists, so this runs before the first object. The reserve is
    // an estimate, 102 entries for 1600 bytes, capped so that a large file does not claim too much
    // at once.
    if (m_Loaded.size() == 1)
        m_Loaded.reserve(std::min<size_t>(m_Size / 16 + 2, size_t{1} << 20));
    const size_t tagOffset = m_Pos;
    auto at = [tagOffset] { return " at offset " + std::to_string(tagOffset); };
    const uint16_t tag = ReadU16();
    bool newClass = false;
    bool classRef = false;
    uint32_t index = 0;
    // The order of the tests matters: 0xFFFF also has the kClassTag bit and would otherwise pass
    // for a class reference, and 0x7FFF would pass for an object index.
    if (tag == kNewClassTag) {
        newClass = true;
    } else if (tag == kBigObjectTag) {
        const uint32_t big = ReadU32();
        classRef = (big & kBigClassTag) != 0;
        index = big & ~kBigClassTag;
    } else if ((tag & kClassTag) != 0) {
        classRef = true;
        index = tag & ~kClassTag;
    } else {
        index = tag;
    }

    if (!newClass && !classRef) {  // null or back reference
        if (index == 0)
            return nullptr;
        if (index >= m_Loaded.size()) {
            Fail(Cause::kBadIndex, "back reference " + std::to_string(index) + at() + " to an object not yet read");
        }
        const LoadEntry& e = m_Loaded[index];
        if (e.isClass)
            Fail(Cause::kBadIndex, "back reference " + std::to_string(index) + at() + " names a class");
        if (e.object == nullptr) {
            Fail(Cause::kBadIndex, "back reference " + std::to_string(index) + at() + " to a discarded object");
        }
        // The caller's kind test comes before the pointer goes out, as the stream alone decides
        // which object an index names.
        if (!accepts(e.object)) {
            Fail(Cause::kWrongKind, "back reference" + at() + " to an object of class " +
                                        std::string(e.object->GetArchiveClassName()) + ", not allowed here");
        }
        return e.object;
    }

    size_t classIndex = index;
    if (newClass) {
        const uint16_t schema = ReadU16();
        const uint16_t nameLength = ReadU16();
        if (nameLength == 0 || nameLength > kMaxClassNameLength) {
            Fail(Cause::kBadClass, "class name of " + std::to_string(nameLength) + " characters" + at());
        }
        if (m_Size - m_Pos < nameLength)
            FailEndOfFile(nameLength);
        // The view points straight into the archive's data; the length was checked just above.
        const std::string_view name(reinterpret_cast<const char*>(m_Data + m_Pos), nameLength);
        m_Pos += nameLength;
        const ArchiveClassRegistry::Entry* entry = m_Registry->Find(name);
        if (entry == nullptr)
            Fail(Cause::kBadClass, "unknown class \"" + Printable(name) + "\"" + at());
        if (entry->schema != ArchiveClassRegistry::kAnySchema && entry->schema != schema) {
            Fail(Cause::kBadSchema, "class " + entry->name + " has schema " + std::to_string(schema) + " instead of " +
                                        std::to_string(entry->schema) + at());
        }
        if (m_Loaded.size() > kMaxIndex)
            Fail(Cause::kBadIndex, "too many objects in the archive");
        // The class takes its index before its first object does, as in WriteObject. The schema
        // from the stream is kept with it for all later objects of the class.
        classIndex = m_Loaded.size();
        m_Loaded.push_back(LoadEntry{true, entry, schema, nullptr});
    } else if (classIndex == 0 || classIndex >= m_Loaded.size() || !m_Loaded[classIndex].isClass) {
        Fail(Cause::kBadIndex, "class reference " + std::to_string(classIndex) + at() + " to no class read before");
    }

    // A copy, not a reference: the push_back below and those of nested objects can reallocate
    // m_Loaded.
    const LoadEntry classEntry = m_Loaded[classIndex];
    created = classEntry.entry->factory();
    if (!created)
        Fail(Cause::kBadClass, "class " + classEntry.entry->name + " cannot be created");
    if (!accepts(created.get())) {
        // The refused object is destroyed before the throw and never gets an index.
        created.reset();
        Fail(Cause::kWrongKind, "object of class " + classEntry.entry->name + at() + " not allowed here");
    }
    if (m_Loaded.size() > kMaxIndex)
        Fail(Cause::kBadIndex, "too many objects in the archive");
    const size_t objectIndex = m_Loaded.size();
    // Entered before Serialize runs, so a child can refer back to its parent; it then gets a
    // pointer to an object still being loaded.
    m_Loaded.push_back(LoadEntry{false, nullptr, 0, created.get()});

    // Each nested object is another Serialize call on the stack, so the depth must be bounded.
    // WriteObject applies the same limit.
    if (m_Depth >= kMaxNestingDepth)
        Fail(Cause::kBadData, "objects nested too deeply" + at());
    // Saved because nested objects set their own: a schema 3 object that reads a schema 1 child
    // must see 3 again afterwards.
    const uint32_t outerSchema = m_CurrentSchema;
    m_CurrentSchema = classEntry.schema;
    ++m_Depth;
    try {
        created->Serialize(*this);
    } catch (...) {
        // The object dies with the exception; nothing may be read from this archive afterwards.
        m_Loaded[objectIndex].object = nullptr;
        // Set here too, because Serialize can throw without going through Fail, as
        // RefuseImpossibleVersion does.
        m_Failed = true;
        m_CurrentSchema = outerSchema;
        --m_Depth;
        throw;
    }
    --m_Depth;
    m_CurrentSchema = outerSchema;
    return created.get();
}

void RefuseImpossibleVersion(uint32_t version, std::string_view what) {
    if (version > kMaxVersionWord)
        throw ArchiveException(ArchiveException::Cause::kBadData,
                               std::string(what) + " version " + std::to_string(version) + " is no version at all");
}

// To be called when a loaded object is destroyed while reading goes on, else a later back
// reference would return a dangling pointer. The slot is cleared, not erased, so later indexes do
// not shift.
void Archive::ForgetObject(const ArchiveObject* object) {
    if (object == nullptr)
        return;
    for (LoadEntry& e : m_Loaded) {
        if (!e.isClass && e.object == object)
            e.object = nullptr;
    }
}

// The archive takes ownership, so back references to an object nobody else owns stay valid.
void Archive::KeepUntilDone(std::unique_ptr<ArchiveObject> object) {
    if (object)
        m_Kept.push_back(std::move(object));
}

// ---- Storing -------------------------------------------------------------------------------------

void Archive::WriteBytes(const void* data, size_t count) {
    if (!m_Storing)
        FailWrongMode();
    if (count == 0)
        return;
    const auto* p = static_cast<const uint8_t*>(data);
    m_Buffer.insert(m_Buffer.end(), p, p + count);
}

void Archive::WriteString(std::string_view text) {
    std::string bytes;
    // One character outside code page 1252 sends the whole text to the UTF-16 form; the two are
    // not mixed within a string.
    if (Utf8ToCp1252(text, bytes)) {
        WriteByteString(bytes);
        return;
    }
    // The marked form: FF FFFE, then the length in UTF-16 units in the usual prefix forms.
    const std::u16string units = Utf8ToUtf16(text);
    // Counts units, not characters: one beyond U+FFFF counts as two, matching the reader's two
    // bytes per unit. The single letter Ж is stored as FF FE FF 01 16 04.
    const size_t length = units.size();
    WriteU8(0xFF);
    WriteU16(0xFFFE);
    if (length < 0xFF) {
        WriteU8(static_cast<uint8_t>(length));
    } else if (length < 0xFFFF) {
        WriteU8(0xFF);
        WriteU16(static_cast<uint16_t>(length));
    } else if (length < 0xFFFFFFFFu) {
        WriteU8(0xFF);
        WriteU16(0xFFFF);
        WriteU32(static_cast<uint32_t>(length));
    } else {
        throw ArchiveException(ArchiveException::Cause::kBadLength, "string too long for the archive");
    }
    for (const char16_t unit : units)
        WriteU16(static_cast<uint16_t>(unit));
}

void Archive::WriteByteString(std::string_view text) {
    const size_t length = text.size();
    if (length < 0xFF) {
        WriteU8(static_cast<uint8_t>(length));
    } else if (length < 0xFFFE) {
        // The limit is 0xFFFE, not 0xFFFF, because FF FFFE would be read as the UTF-16 marker. A
        // string of 65534 bytes therefore takes the 32-bit form.
        WriteU8(0xFF);
        WriteU16(static_cast<uint16_t>(length));
    } else if (length < 0xFFFFFFFFu) {
        WriteU8(0xFF);
        WriteU16(0xFFFF);
        WriteU32(static_cast<uint32_t>(length));
    } else {
        throw ArchiveException(ArchiveException::Cause::kBadLength, "string too long for the archive");
    }
    WriteBytes(text.data(), length);
}

void Archive::WriteCount(size_t count) {
    // The value 0xFFFF is the escape to 32 bits, so 65534 fits the word while 65535 is written as
    // FFFF and then the full count.
    if (count < 0xFFFF) {
        WriteU16(static_cast<uint16_t>(count));
    } else if (count <= 0xFFFFFFFFu) {
        WriteU16(0xFFFF);
        WriteU32(static_cast<uint32_t>(count));
    } else {
        throw ArchiveException(ArchiveException::Cause::kBadLength, "count too large for the archive");
    }
}

void Archive::WriteObjectTag(uint32_t index, bool isClass) {
    // The highest short class index, 0x7FFE, gives 0xFFFE and so stays clear of kNewClassTag.
    if (index < kBigObjectTag) {
        WriteU16(static_cast<uint16_t>(isClass ? (kClassTag | index) : index));
    } else {
        WriteU16(kBigObjectTag);
        WriteU32(isClass ? (kBigClassTag | index) : index);
    }
}

void Archive::WriteObject(ArchiveObject* object) {
    if (!m_Storing)
        FailWrongMode();
    if (object == nullptr) {
        WriteU16(kNullTag);
        return;
    }
    // Objects are known by address, so each must stay alive until storing ends: a new object at a
    // freed address would be written as a reference to the old one.
    if (auto it = m_StoredObjects.find(object); it != m_StoredObjects.end()) {
        WriteObjectTag(it->second, false);
        return;
    }
    // One object can use two indexes, its class's and its own; stopping at kMaxIndex leaves room
    // for both.
    if (m_NextIndex >= kMaxIndex) {
        throw ArchiveException(ArchiveException::Cause::kBadIndex, "too many objects in the archive");
    }
    // What the reader refuses is never written: a save fails instead of leaving a file that does not open.
    if (m_Depth >= kMaxNestingDepth) {
        throw ArchiveException(
            ArchiveException::Cause::kBadData,
            "objects nested more than " + std::to_string(kMaxNestingDepth) + " deep cannot be stored");
    }
    const std::string_view name = object->GetArchiveClassName();
    if (auto it = m_StoredClasses.find(name); it != m_StoredClasses.end()) {
        WriteObjectTag(it->second, true);
    } else {
        if (name.empty() || name.size() > kMaxClassNameLength) {
            throw ArchiveException(ArchiveException::Cause::kBadClass,
                                   "class name \"" + Printable(name) + "\" cannot be stored");
        }
        WriteU16(kNewClassTag);
        WriteU16(object->GetArchiveSchema());
        WriteU16(static_cast<uint16_t>(name.size()));
        WriteBytes(name.data(), name.size());
        m_StoredClasses.emplace(std::string(name), m_NextIndex++);
    }
    // Numbered after its class and before Serialize, as the reader does. A cycle back to this
    // object then ends in a tag instead of recursing.
    m_StoredObjects.emplace(object, m_NextIndex++);
    ++m_Depth;
    try {
        object->Serialize(*this);
    } catch (...) {
        // Only the depth is restored: the buffer keeps the partial record and the object its
        // index, so the output of a store that threw is not usable.
        --m_Depth;
        throw;
    }
    --m_Depth;
}

}  // namespace platform
