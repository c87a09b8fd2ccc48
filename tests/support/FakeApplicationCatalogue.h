#pragma once

#include "platform/ApplicationCatalogue.h"

namespace quillmark::test {

// The installed applications as a test lists them; counts how often it was asked.
class FakeApplicationCatalogue final : public ApplicationCatalogue {
public:
    std::vector<InstalledApplication> installedApplications() const override {
        ++reads;
        return applications;
    }

    std::vector<InstalledApplication> applications;
    mutable int reads = 0;
};

} // namespace quillmark::test
