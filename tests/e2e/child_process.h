// The end-to-end tests' names for the shared child-process and folder
// helpers in tests/support.
#ifndef QBX_TESTS_E2E_CHILD_PROCESS_H
#define QBX_TESTS_E2E_CHILD_PROCESS_H

#include "../support/child_process.h"
#include "../support/temp_card.h"

namespace e2e {

using support::Child;
using support::Environment;
using support::Lines;
using support::ReadText;
using support::Result;
using support::Run;
using support::TempDir;
using support::WriteText;

}  // namespace e2e

#endif
