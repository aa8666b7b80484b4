// The school scenario: 2,000 tablets through a whole exam while three
// teachers keep asking for results and statistics.
#pragma once

namespace bench {
int School(int argc, char** argv);
}
