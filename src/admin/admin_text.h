// The roles' check is the database floor's, where the server reads class
// lists too; the id and text checks are the ground floor's.
#pragma once
#include "db/text_checks.h"
