// Scratch databases with the classroom schema: the helpers every fixture that
// needs one uses, and a fixture of a bare database, removed after each test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/db_access.h"
#include "db/schema.h"
#include "scratch_folder.h"

// Opens path as a database of the classroom schema, configured as the server
// configures its own.
inline void OpenScratchDb(mervane::CDbAccess& db, const std::string& path) {
  std::string error;
  ASSERT_TRUE(db.Open(path, true, &error)) << error;
  db.Configure();
  mervane::CreateSchema(db);
}

class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchFolder("db");
    path = dir + "/test.db";
    ASSERT_NO_FATAL_FAILURE(OpenScratchDb(db, path));
  }
  void TearDown() override {
    db.Close();
    std::filesystem::remove_all(dir);
  }
  std::string dir, path;
  mervane::CDbAccess db;
};
