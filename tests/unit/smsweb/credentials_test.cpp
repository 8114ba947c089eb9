// The secrets of smsweb: token checks go through libsodium's constant-time comparison, a token is kept
// only as its digest, passwords as pwhash strings, sessions by digest, and the settings file keeps
// nothing in the clear and is private to its owner.
#include "tools/smsweb/access_control.h"
#include "tools/smsweb/credentials.h"
#include "tools/smsweb/web_config.h"

#include "support/temp_root.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

TEST(SmswebCredentials, TokensAreComparedInConstantTimeAsDigests)
{
    ASSERT_TRUE(credentials_init());
    // Every token check ends in this comparison; it must be the one whose time does not depend on
    // where the bytes differ.
    EXPECT_EQ(digest_compare, &sodium_memcmp);

    const std::string token = new_secret_token();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_NE(new_secret_token(), token);
    const token_digest stored = digest_of(token);
    std::string last_changed = token;
    last_changed.back() = last_changed.back() == '0' ? '1' : '0';
    const struct {
        std::string presented;
        bool matches;
    } cases[] = {
        {token, true}, {last_changed, false}, {token.substr(0, 63), false}, {token + "0", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(token_matches(c.presented, stored), c.matches) << c.presented;
    EXPECT_EQ(digest_from_hex(digest_hex(stored)), stored);
    EXPECT_FALSE(digest_from_hex("zz" + digest_hex(stored).substr(2)));
}

TEST(SmswebCredentials, PasswordsAndSessions)
{
    ASSERT_TRUE(credentials_init());
    std::string hash = hash_password("s3cret");
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_TRUE(password_matches(hash, "s3cret"));
    EXPECT_FALSE(password_matches(hash, "s3cret "));
    EXPECT_FALSE(password_matches("", ""));

    temp_root root;
    session_table sessions;
    std::string a = open_session(sessions), b = open_session(sessions);
    EXPECT_TRUE(session_valid(sessions, a));
    EXPECT_FALSE(session_valid(sessions, a.substr(1)));
    EXPECT_FALSE(session_valid(sessions, ""));
    close_session(sessions, a);
    EXPECT_FALSE(session_valid(sessions, a));
    EXPECT_TRUE(session_valid(sessions, b));
}

TEST(SmswebCredentials, TheSettingsFileHoldsHashesOnlyAndIsPrivate)
{
    ASSERT_TRUE(credentials_init());
    temp_root root;
    root.write_file(web_config_path, "junk\ntoken=bad name:00\ntoken=short:abcd\n");
    web_config config = read_web_config();
    EXPECT_TRUE(config.password_hash.empty());
    EXPECT_TRUE(config.tokens.empty());
    const std::string token = new_secret_token();
    config.password_hash = hash_password("s3cret");
    config.tokens.push_back({"ci", digest_of(token)});
    ASSERT_EQ(write_web_config(config), "");

    struct stat st {};
    ASSERT_EQ(stat(root.path(web_config_path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = root.read_file(web_config_path);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find(token), std::string::npos);
    web_config back = read_web_config();
    EXPECT_EQ(back.password_hash, config.password_hash);
    ASSERT_EQ(back.tokens.size(), 1u);
    EXPECT_EQ(back.tokens[0].name, "ci");
    EXPECT_TRUE(token_matches(token, back.tokens[0].digest));
}
