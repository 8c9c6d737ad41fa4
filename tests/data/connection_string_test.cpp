#include "data/connection_string.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tq
