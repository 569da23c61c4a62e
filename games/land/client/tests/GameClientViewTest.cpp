#include "games/land/client/tests/ClientFixture.h"

#include <gtest/gtest.h>
