#include "data/connection_string.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tq {
namespace {

TEST(ConnectionStringTest, ReadsKeysInAnyLetterCase) {
  const ConnectionString settings("DRIVER=MariaDB; server = db1 ;port=3307;DataBase=fees;uid=clerk;PWD=s3cret");
  EXPECT_EQ(settings.Get("Driver"), "MariaDB");
  EXPECT_EQ(settings.Get("Server"), "db1");
  EXPECT_EQ(settings.Get("Port"), "3307");
  EXPECT_EQ(settings.Get("database"), "fees");
  EXPECT_EQ(settings.Get("Uid"), "clerk");
  EXPECT_EQ(settings.Get("Pwd"), "s3cret");
  EXPECT_FALSE(settings.Has("Socket"));
  EXPECT_EQ(settings.Get("Socket"), "");
}

TEST(ConnectionStringTest, AValueInBracesMayHoldASemicolon) {
  const ConnectionString settings("Driver=MariaDB;Pwd={a;b};Uid=u");
  EXPECT_EQ(settings.Get("Pwd"), "a;b");
  EXPECT_EQ(settings.Get("Uid"), "u");
}

TEST(ConnectionStringTest, AnEmptyValueIsStillGiven) {
  const ConnectionString settings("Driver=MariaDB;Pwd=");
  EXPECT_TRUE(settings.Has("pwd"));
  EXPECT_EQ(settings.Get("Pwd"), "");
}

TEST(ConnectionStringTest, MaskHidesEveryPassword) {
  const std::string masked = MaskPassword("Driver=X;Uid=u;pwd=s3cret;Password={p;q}");
  EXPECT_EQ(masked.find("s3cret"), std::string::npos);
  EXPECT_EQ(masked.find("p;q"), std::string::npos);
  EXPECT_EQ(masked, "Driver=X;Uid=u;pwd=***;Password=***");
}

TEST(ConnectionStringTest, MaskHidesThePasswordOfARemoteAddress) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://tier.school.tw:8443/kav", "http://tier.school.tw:8443/kav"},
      {"https://clerk:s3cret@tier.school.tw/kav", "https://clerk:***@tier.school.tw/kav"},
      {"http://clerk:p@ss@tier:80", "http://clerk:***@tier:80"},
      {"http://clerk@tier/x:y@z", "http://clerk@tier/x:y@z"},
  };
  for (const auto& [address, masked] : cases) EXPECT_EQ(MaskPassword(address), masked) << address;
}

}  // namespace
}  // namespace tq
