#pragma once
// Test names from the pName of a table's cases, and failures that name the
// case. In this file's unnamed namespace, the one the including test's cases
// live in, so that GoogleTest's printer finds the operator.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct CCaseName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& param) const
    {
        return param.param.pName;
    }
};

template <class T>
auto operator<<(std::ostream& out, const T& c) -> decltype(c.pName, out)
{
    return out << c.pName;
}

}  // namespace
