/*
 * Turns a plain ZscFile description into archive bytes, and saves byte vectors to disk.
 * WriteZscBytes wraps each user and group in a record object, and the record's Serialize writes
 * the fields one after another. The order of those writes is the format: no field names go out
 * with the values, so moving a line changes what a reader gets.
 */
#include "zsc_writer.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/archive.h"

namespace test_security {
namespace {

// The version comes from the SID itself, so a user or group of one version can carry a SID of
// another.
void WriteSid(platform::Archive& ar, const ZscSid& sid) {
    ar.WriteU32(sid.version);
    for (uint32_t word : sid.words)
        ar.WriteU32(word);
}

// Stand-ins that store the records under the security class names.
class SidRecord : public platform::ArchiveObject {
public:
    explicit SidRecord(const ZscSid& sid) : m_sid(sid) {}
    std::string_view GetArchiveClassName() const override { return "CSecuritySID"; }
    void Serialize(platform::Archive& ar) override { WriteSid(ar, m_sid); }

private:
    ZscSid m_sid;
};

class GroupRecord : public platform::ArchiveObject {
public:
    explicit GroupRecord(const ZscGroup& group) : m_group(group) {}
    std::string_view GetArchiveClassName() const override { return "CSecurityGroup"; }
    void Serialize(platform::Archive& ar) override {
        ar.WriteU32(m_group.version);
        ar.WriteString(m_group.name);
        ar.WriteString(m_group.description);
        WriteSid(ar, m_group.sid);
    }

private:
    ZscGroup m_group;
};

class UserRecord : public platform::ArchiveObject {
public:
    // The group SIDs become objects because WriteObjectList takes a list of objects. The user's
    // own SID is written inline by WriteSid instead.
    explicit UserRecord(const ZscUser& user) : m_user(user) {
        for (const auto& sid : user.groups)
            m_groups.push_back(std::make_unique<SidRecord>(sid));
    }
    std::string_view GetArchiveClassName() const override { return "CSecurityUser"; }
    // This order is not the declaration order in ZscUser: secondText goes between login and
    // description, and the password follows them.
    void Serialize(platform::Archive& ar) override {
        ar.WriteU32(m_user.version);
        ar.WriteString(m_user.login);
        ar.WriteString(m_user.secondText);
        ar.WriteString(m_user.description);
        ar.WriteString(m_user.password);
        WriteSid(ar, m_user.sid);
        ar.WriteObjectList(m_groups);
    }

private:
    ZscUser m_user;
    std::vector<std::unique_ptr<SidRecord>> m_groups;
};

}  // namespace

ZscSid MakeSid(uint32_t n) {
    ZscSid sid;
    // MakeSid(1) gives 0x01000193, 0x01000194 and so on, while MakeSid(2) starts at 0x02000326.
    // The product wraps at 32 bits, but the factor is odd, so different n still give different
    // first words.
    for (size_t i = 0; i < sid.words.size(); ++i)
        sid.words[i] = n * 0x01000193u + static_cast<uint32_t>(i);
    return sid;
}

// The version is dropped here, so SIDs that differ only in version convert to the same value.
CSecuritySID ToSid(const ZscSid& sid) { return CSecuritySID(sid.words); }

std::vector<uint8_t> WriteZscBytes(const ZscFile& file) {
    std::vector<std::unique_ptr<UserRecord>> users;
    for (const auto& user : file.users)
        users.push_back(std::make_unique<UserRecord>(user));
    std::vector<std::unique_ptr<GroupRecord>> groups;
    for (const auto& group : file.groups)
        groups.push_back(std::make_unique<GroupRecord>(group));

    platform::Archive ar = platform::Archive::ForStoring();
    ar.WriteU32(file.version);
    ar.WriteObjectList(users);
    ar.WriteObjectList(groups);
    return ar.TakeBuffer();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // After a failed open the write does nothing and the stream stays in its failed state, so this
    // check reports that case too.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace test_security
