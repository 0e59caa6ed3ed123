// A Little CMS transform behind the C interface's opaque handle.
#pragma once

#include "Liblcms2.h"
#include "PlatformCMM.h"

namespace CMM {

class TransformLin : public CmmrTransform {
public:
    // Takes ownership of a transform made by Little CMS.
    explicit TransformLin(lcms::Transform transform) : transform_(transform) {}
    TransformLin(const TransformLin&) = delete;
    TransformLin& operator=(const TransformLin&) = delete;
    ~TransformLin() override;

    lcms::Transform handle() const { return transform_; }

private:
    lcms::Transform transform_;
};

}  // namespace CMM
