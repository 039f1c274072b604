#pragma once
// The two backends a test can run on: a shared directory of table files, or a schema of the
// PostgreSQL test server (see TestServer.h). Tests that hold for both are written once as TEST_P and
// instantiated over both:
//
//   class Sweep : public ::testing::TestWithParam<Backend> {};
//   TEST_P(Sweep, AddsMissingRecords) { TestInstallation inst(TestInstallation::Tiny(), GetParam()); ... }
//   INSTANTIATE_ON_BOTH_BACKENDS(Sweep);
//
// A fixture of its own that already derives from ::testing::Test becomes parametrized with
// OnBothBackends<Fixture>, whose backend() is the parameter (the plain fixture's is the shared directory).

#include <gtest/gtest.h>

#include <ostream>
#include <string>

enum class Backend { SharedDirectory, Postgres };

// How a failing case names its backend.
inline void PrintTo(Backend backend, std::ostream* os) {
    *os << (backend == Backend::Postgres ? "Postgres" : "SharedDirectory");
}

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Postgres ? "Postgres" : "SharedDirectory";
}

#define INSTANTIATE_ON_BOTH_BACKENDS(suite)                                                                    \
    INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::Values(Backend::SharedDirectory, Backend::Postgres), \
                             BackendName)

// A test whose installations are made on backend(): the shared directory here, the parameter in
// OnBothBackends<BackendTest>.
class BackendTest : public ::testing::Test {
protected:
    virtual Backend backend() const { return Backend::SharedDirectory; }
};

// Fixture on the backend of the test's parameter; Fixture declares `virtual Backend backend() const`.
template <class Fixture>
class OnBothBackends : public Fixture, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};
