// A page-language generator that is only a class: it answers the class id
// it was made with, so that code choosing by the generator's class can be
// tested without a real generator in the chain.
#pragma once

#include "pipeline/pdl_peripheral.h"
#include "pipeline/pipeline_ids.h"

namespace qvtest {

class FakeGenerator : public GPdlPeripheral {
public:
    explicit FakeGenerator(RWCollectableId kind)
        : GPdlPeripheral("gen", nullptr, nullptr, pipeline::kLanguageChildId), kind_(kind) {}
    RWCollectableId isA() const override { return kind_; }

private:
    RWCollectableId kind_;
};

}  // namespace qvtest
