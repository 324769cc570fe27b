// Test-only writer of security data files: builds the bytes of a "ZSecurity.zsc" from plain
// descriptions, including records of other versions, so tests make their own fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "security/security_items.h"

namespace test_security {

struct ZscSid {
    CSecuritySID::Words words{};
    uint32_t version = 1;
};

struct ZscUser {
    ZscUser(std::string login_, std::string password_, std::vector<ZscSid> groups_, ZscSid sid_,
            std::string description_ = {})
        : login(std::move(login_)),
          password(std::move(password_)),
          groups(std::move(groups_)),
          sid(sid_),
          description(std::move(description_)) {}

    std::string login;
    std::string password;
    std::vector<ZscSid> groups;
    ZscSid sid;
    std::string description;
    std::string secondText;
    uint32_t version = 1;
};

struct ZscGroup {
    ZscGroup(std::string name_, ZscSid sid_, std::string description_ = {})
        : name(std::move(name_)), sid(sid_), description(std::move(description_)) {}

    std::string name;
    ZscSid sid;
    std::string description;
    uint32_t version = 1;
};

struct ZscFile {
    uint32_t version = 1;
    std::vector<ZscUser> users;
    std::vector<ZscGroup> groups;
};

// A SID whose words are derived from n (distinct for distinct n).
ZscSid MakeSid(uint32_t n);
CSecuritySID ToSid(const ZscSid& sid);

std::vector<uint8_t> WriteZscBytes(const ZscFile& file);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace test_security
