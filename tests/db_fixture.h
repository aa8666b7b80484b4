// A scratch database with the classroom schema, removed after each test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/db_access.h"
#include "db/schema.h"

class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mervane-db-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/test.db";
    std::string error;
    ASSERT_TRUE(db.Open(path, true, &error)) << error;
    db.Configure();
    mervane::CreateSchema(db);
  }
  void TearDown() override {
    db.Close();
    std::filesystem::remove_all(dir);
  }
  std::string dir, path;
  mervane::CDbAccess db;
};
