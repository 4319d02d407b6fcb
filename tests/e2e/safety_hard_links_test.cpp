// End-to-end tests of hard links in a run as root where the kernel does
// not protect them: a file of another account linked into the tree is
// judged as a link is, and no screen ends up a program.

#include "safety.h"

using namespace safety;

namespace
{

} // namespace
