#pragma once

#include <gtest/gtest.h>
#include <string>

namespace testsupport {

// Names each case of a parameterised test after its `name`, so that the test list and a
// failure say which case it is rather than its index or its bytes.
struct CaseName {
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

} // namespace testsupport
