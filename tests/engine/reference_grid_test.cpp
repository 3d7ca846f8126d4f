#include "engine/reference_grid.h"

#include <gtest/gtest.h>
