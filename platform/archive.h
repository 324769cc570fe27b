#pragma once

// The framework archive: the byte format of every stored document, settings file and clipboard
// block (.zxp, .zsf, .zjb, the security file, the menu-permission file).
//
// No header or trailer: a file is the concatenation of its records. Integers are little-endian.
// Strings carry a length prefix (1 byte below 255; FF + u16 below 65534; FF FFFF + u32; FF FFFE
// starts a UTF-16 string). Text fields are CP-1252 or UTF-16 in the file and UTF-8 in memory.
// Counts are u16, or FFFF + u32. Objects
// are written with a tag: 0 null; FFFF + schema u16 + name length u16 + name for a class not yet
// seen, then the record; 0x8000|n for a class seen before, then the record; n alone for an object
// written before; 7FFF + u32 for indexes of 0x7FFF and above (0x80000000|n for a class). New
// classes and new objects share one index counter per archive, starting at 1, the class numbered
// before its object and the object before its own record.
//
// Usage:
//
//   class CChildNode : public CNode {            // CNode derives from platform::ArchiveObject
//    public:
//     std::string_view GetArchiveClassName() const override { return "CChildNode"; }
//     void Serialize(platform::Archive& ar) override {
//       CNode::Serialize(ar);
//       if (ar.IsStoring()) { ar.WriteU32(1); ar.WriteString(path_); }
//       else { uint32_t version = ar.ReadU32(); ...; path_ = ar.ReadString(); }
//     }
//   };
//
//   platform::ArchiveClassRegistry jobClasses;   // the classes a job file may hold
//   jobClasses.Register<CChildNode>("CChildNode");          // schema 1
//   jobClasses.Register<CParentNode>("CParentNode");
//
//   auto out = platform::Archive::ForStoring();
//   out.WriteObjectList(children_);              // count, then each child with its tag
//   platform::WriteFileAtomically(path, out.GetBuffer());
//
//   auto in = platform::Archive::ForLoadingFile(path, jobClasses);
//   std::vector<std::unique_ptr<CNode>> kids = in.ReadOwnedObjectList<CNode>();
//
// Reading refuses (ArchiveException, never a crash) truncated data, lengths or counts beyond the
// remaining bytes, objects nested more than kMaxNestingDepth deep, class names the registry does not hold, a schema
// other than the registered one, back references out of range or to the wrong kind of object, and objects of a class
// the caller did not ask for. New objects come back owned (std::unique_ptr); back references come back as plain
// pointers to objects read earlier, owned elsewhere.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/user_exception.h"

namespace platform {

class Archive;

// A malformed, truncated or foreign archive, or a failure to read or write its file.
class ArchiveException : public std::runtime_error {
public:
    enum class Cause {
        kEndOfFile,  // data ended inside a field
        kBadLength,  // a length or count larger than the remaining data
        kBadClass,   // class name not registered for this kind of file, or a malformed class tag
        kBadSchema,  // schema word other than the registered one
        kBadIndex,   // back reference or class index out of range, or to an index of the other kind
        kWrongKind,  // an object of a class the reader did not expect at this place
        kBadData,    // a value the record does not allow
        kWrongMode,  // reading a storing archive or writing a loading one
        kFileError,  // the file could not be read or written (see GetErrno)
    };

    ArchiveException(Cause cause, const std::string& text, int error = 0)
        : std::runtime_error(text), m_Cause(cause), m_Errno(error) {}

    Cause GetCause() const noexcept { return m_Cause; }
    // errno of a kFileError, else 0.
    int GetErrno() const noexcept { return m_Errno; }

private:
    Cause m_Cause;
    int m_Errno;
};

// An object that an archive can write with its class tag and re-create by class name.
class ArchiveObject {
public:
    virtual ~ArchiveObject() = default;

    // The class name stored in the file. Must refer to static storage (a string literal), 1 to 63
    // characters.
    virtual std::string_view GetArchiveClassName() const = 0;
    // The schema word stored with the class name.
    virtual uint16_t GetArchiveSchema() const { return 1; }
    // Writes (ar.IsStoring()) or reads the object's record.
    virtual void Serialize(Archive& ar) = 0;
};

// The classes one kind of file may hold: name -> schema -> factory. Names are compared exactly.
class ArchiveClassRegistry {
public:
    using Factory = std::function<std::unique_ptr<ArchiveObject>()>;
    // Accept whatever schema word the file holds (the record asks Archive::GetObjectSchema).
    static constexpr uint32_t kAnySchema = 0xFFFFFFFFu;

    struct Entry {
        std::string name;
        uint32_t schema;
        Factory factory;
    };

    // Registering a name twice replaces the earlier entry.
    void Register(std::string name, uint32_t schema, Factory factory);

    template <class T>
    void Register(std::string name, uint32_t schema = 1) {
        Register(std::move(name), schema, [] { return std::unique_ptr<ArchiveObject>(new T()); });
    }

    const Entry* Find(std::string_view name) const;

private:
    std::map<std::string, Entry, std::less<>> m_Entries;
};

// The result of reading one object reference.
template <class T>
struct ArchiveObjectRef {
    std::unique_ptr<T> owned;  // set for an object created by this read: the caller owns it
    T* object = nullptr;       // owned.get(), an object read earlier (back reference), or null

    bool IsNull() const { return object == nullptr; }
    bool IsBackReference() const { return object != nullptr && !owned; }
};

// One archive, either loading or storing. Not thread-safe; one archive per load or save.
class Archive {
public:
    // Loading from bytes that the caller keeps alive and unchanged while the archive is in use.
    static Archive ForLoading(std::span<const uint8_t> data, const ArchiveClassRegistry& registry);
    // Loading from a copy of the given bytes.
    static Archive ForLoadingCopy(std::vector<uint8_t> data, const ArchiveClassRegistry& registry);
    // Loading a whole file (read into memory at once). Throws ArchiveException(kFileError).
    static Archive ForLoadingFile(const std::string& path, const ArchiveClassRegistry& registry);
    // Storing into a growing memory buffer.
    static Archive ForStoring();

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) = delete;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive();

    bool IsLoading() const { return !m_Storing; }
    bool IsStoring() const { return m_Storing; }

    // The document being loaded or saved, for records that need it. GetDocument<T> answers null
    // when none was set or it was set with another type.
    template <class T>
    void SetDocument(T* document) {
        m_Document = document;
        m_DocumentType = &typeid(T);
    }
    template <class T>
    T* GetDocument() const {
        return (m_DocumentType != nullptr && *m_DocumentType == typeid(T)) ? static_cast<T*>(m_Document) : nullptr;
    }

    // A record that stores a secret (even scrambled) says so, and the file is then written
    // readable by its owner only.
    void MarkHoldsSecret() { m_HoldsSecret = true; }
    bool HoldsSecret() const { return m_HoldsSecret; }

    // ---- Loading -------------------------------------------------------------------------------
    uint8_t ReadU8() { return ReadScalar<uint8_t>(); }
    int8_t ReadI8() { return ReadScalar<int8_t>(); }
    uint16_t ReadU16() { return ReadScalar<uint16_t>(); }
    int16_t ReadI16() { return ReadScalar<int16_t>(); }
    uint32_t ReadU32() { return ReadScalar<uint32_t>(); }
    int32_t ReadI32() { return ReadScalar<int32_t>(); }
    uint64_t ReadU64() { return ReadScalar<uint64_t>(); }
    int64_t ReadI64() { return ReadScalar<int64_t>(); }
    float ReadFloat() { return ReadScalar<float>(); }
    double ReadDouble() { return ReadScalar<double>(); }
    // A 4-byte BOOL: any non-zero value is true.
    bool ReadBool32() { return ReadU32() != 0; }
    // A 1-byte bool: any non-zero value is true.
    bool ReadBool8() { return ReadU8() != 0; }
    void ReadBytes(void* out, size_t count);
    // A text field in any of the length-prefix forms, as UTF-8: 8-bit strings are CP-1252, marked
    // strings UTF-16 (see text_encoding.h).
    std::string ReadString();
    // A field that holds bytes, not text (scrambled secrets): 8-bit strings as they are; a marked
    // string comes back as UTF-8.
    std::string ReadByteString();
    // A count (u16, or FFFF + u32). Refused when count * minBytesPerElement exceeds the remaining
    // data, so a forged count cannot make the caller allocate or loop beyond the file.
    uint32_t ReadCount(size_t minBytesPerElement = 1);

    // One object reference (tag and, for a new object, its record). A new object must derive from T
    // (checked before its record is read); a back reference must point to a T.
    template <class T = ArchiveObject>
    ArchiveObjectRef<T> ReadObject() {
        std::unique_ptr<ArchiveObject> created;
        ArchiveObject* object = ReadObjectImpl(&IsA<T>, created);
        ArchiveObjectRef<T> result;
        result.object = static_cast<T*>(object);  // IsA<T> accepted it
        if (created)
            result.owned.reset(static_cast<T*>(created.release()));
        return result;
    }

    // A reference that must be a new object or null (an owning slot): back references are refused.
    template <class T = ArchiveObject>
    std::unique_ptr<T> ReadOwnedObject() {
        ArchiveObjectRef<T> ref = ReadObject<T>();
        if (ref.IsBackReference())
            FailOwnedBackReference();
        return std::move(ref.owned);
    }

    // A count and that many new objects of T. Null elements and back references are refused.
    template <class T = ArchiveObject>
    std::vector<std::unique_ptr<T>> ReadOwnedObjectList() {
        const uint32_t count = ReadCount(2);
        std::vector<std::unique_ptr<T>> list;
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            std::unique_ptr<T> element = ReadOwnedObject<T>();
            if (!element)
                FailNullElement();
            list.push_back(std::move(element));
        }
        return list;
    }

    // The schema word stored with the class of the object whose record is being read (for classes
    // registered with kAnySchema); kNoSchema outside a tagged record.
    static constexpr uint32_t kNoSchema = 0xFFFFFFFFu;
    // Deeper nesting of tagged records is refused (kBadData) rather than exhausting the stack; an
    // object nested deeper is not written either (WriteObject throws kBadData).
    static constexpr uint32_t kMaxNestingDepth = 1000;
    uint32_t GetObjectSchema() const { return m_CurrentSchema; }

    // Tells the archive that an object it returned has been deleted: a later back reference to it
    // is refused instead of answering a dangling pointer.
    void ForgetObject(const ArchiveObject* object);
    // Keeps a loaded object that its holder dropped alive until the archive goes, so a later
    // back reference to it still reads it.
    void KeepUntilDone(std::unique_ptr<ArchiveObject> object);

    size_t GetPosition() const { return m_Pos; }
    size_t GetRemaining() const { return m_Size - m_Pos; }
    bool IsAtEnd() const { return m_Pos == m_Size; }

    // ---- Storing -------------------------------------------------------------------------------
    void WriteU8(uint8_t v) { WriteScalar(v); }
    void WriteI8(int8_t v) { WriteScalar(v); }
    void WriteU16(uint16_t v) { WriteScalar(v); }
    void WriteI16(int16_t v) { WriteScalar(v); }
    void WriteU32(uint32_t v) { WriteScalar(v); }
    void WriteI32(int32_t v) { WriteScalar(v); }
    void WriteU64(uint64_t v) { WriteScalar(v); }
    void WriteI64(int64_t v) { WriteScalar(v); }
    void WriteFloat(float v) { WriteScalar(v); }
    void WriteDouble(double v) { WriteScalar(v); }
    void WriteBool32(bool v) { WriteU32(v ? 1u : 0u); }
    void WriteBool8(bool v) { WriteU8(v ? 1u : 0u); }
    void WriteBytes(const void* data, size_t count);
    // A text field (UTF-8): as 8-bit CP-1252 when every character has a CP-1252 byte, which is what
    // Windows programs write, else in the marked UTF-16 form.
    void WriteString(std::string_view text);
    // A field that holds bytes, not text: as they are, with the 8-bit length prefix.
    void WriteByteString(std::string_view bytes);
    void WriteCount(size_t count);
    // An object reference: null, a back reference to an object written before, or the class tag
    // and the object's record.
    void WriteObject(ArchiveObject* object);

    // Count, then each element (raw or smart pointers) as an object reference.
    template <class Range>
    void WriteObjectList(const Range& objects) {
        size_t count = 0;
        for (const auto& element : objects) {
            (void)element;
            ++count;
        }
        WriteCount(count);
        for (const auto& element : objects)
            WriteObject(ToObjectPointer(element));
    }

    const std::vector<uint8_t>& GetBuffer() const { return m_Buffer; }
    std::vector<uint8_t> TakeBuffer() { return std::move(m_Buffer); }
    // Writes the buffer to a file as WriteFileAtomically does. Throws ArchiveException(kFileError).
    void WriteToFile(const std::string& path) const;

private:
    Archive(bool storing, const ArchiveClassRegistry* registry);

    struct LoadEntry {
        bool isClass;
        const ArchiveClassRegistry::Entry* entry;  // class entries
        uint32_t schema;                           // class entries: schema word read
        ArchiveObject* object;                     // object entries; null once forgotten
    };

    template <class T>
    static bool IsA(const ArchiveObject* object) {
        return dynamic_cast<const T*>(object) != nullptr;
    }
    template <class P>
    static ArchiveObject* ToObjectPointer(const P& p) {
        if constexpr (std::is_pointer_v<P>) {
            return p;
        } else {
            return p.get();
        }
    }

    template <class T>
    T ReadScalar() {
        if (m_Size - m_Pos < sizeof(T)) [[unlikely]]
            FailEndOfFile(sizeof(T));
        T v;
        std::memcpy(&v, m_Data + m_Pos, sizeof(T));
        m_Pos += sizeof(T);
        return FromLittleEndian(v);
    }
    template <class T>
    void WriteScalar(T v) {
        if (!m_Storing) [[unlikely]]
            FailWrongMode();
        v = FromLittleEndian(v);
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        m_Buffer.insert(m_Buffer.end(), p, p + sizeof(T));
    }
    template <class T>
    static T FromLittleEndian(T v);

    ArchiveObject* ReadObjectImpl(bool (*accepts)(const ArchiveObject*), std::unique_ptr<ArchiveObject>& created);
    uint64_t ReadStringLength(bool& wide);
    void WriteObjectTag(uint32_t index, bool isClass);

    [[noreturn]] void FailEndOfFile(size_t wanted);
    [[noreturn]] void FailWrongMode() const;
    [[noreturn]] void FailOwnedBackReference();
    [[noreturn]] void FailNullElement();
    [[noreturn]] void Fail(ArchiveException::Cause cause, const std::string& text);

    bool m_Storing;
    const ArchiveClassRegistry* m_Registry;
    void* m_Document = nullptr;
    const std::type_info* m_DocumentType = nullptr;
    bool m_HoldsSecret = false;

    // Loading.
    std::vector<uint8_t> m_Owned;  // the bytes when the archive holds its own copy
    const uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_Pos = 0;
    std::vector<LoadEntry> m_Loaded;  // index -> class or object; [0] is null
    std::vector<std::unique_ptr<ArchiveObject>> m_Kept;
    uint32_t m_CurrentSchema = kNoSchema;
    uint32_t m_Depth = 0;  // tagged records being read or written inside one another
    bool m_Failed = false;

    // Storing.
    std::vector<uint8_t> m_Buffer;
    uint32_t m_NextIndex = 1;
    std::map<std::string, uint32_t, std::less<>> m_StoredClasses;
    std::unordered_map<const ArchiveObject*, uint32_t> m_StoredObjects;
};

template <class T>
T Archive::FromLittleEndian(T v) {
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        return v;
    } else {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        std::memcpy(&v, bytes, sizeof(T));
        return v;
    }
}

// Version words of stored records count up from 1 and stay within the 16 bits the class tags give
// a schema. A larger word where a newer version would stand (random bytes give millions) is damage
// or another kind of file, not a newer version: throws ArchiveException(kBadData) naming `what`.
inline constexpr uint32_t kMaxVersionWord = 0xFFFF;
void RefuseImpossibleVersion(uint32_t version, std::string_view what);

// Loads a whole file. Throws ArchiveException(kFileError).
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Writes a file so that readers see either the old or the new contents: a temporary file in the
// same folder, flushed to disk, then renamed over the target. Keeps the target's permission bits
// when it exists, without any for group and others when the data holds a secret. A symbolic link
// is followed only when the writing user owns it (platform/safe_file.h); another user's link is
// refused, its message naming it. The file's permission bits never go beyond maxMode (a copy
// of a private document stays as private). Throws ArchiveException(kFileError).
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> data, bool holdsSecret = false,
                         uint32_t maxMode = 07777);

}  // namespace platform
