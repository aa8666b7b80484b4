// Moved to the database floor, where the server reads class lists too.
#pragma once
#include "db/text_checks.h"
