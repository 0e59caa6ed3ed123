/*
 * Deletes the Little CMS transform together with the object owning it.
 */
#include "TransformLin.h"

namespace CMM {

TransformLin::~TransformLin() {
    if (transform_ != nullptr) {
        Liblcms2::Instance().cmsDeleteTransform(transform_);
    }
}

}  // namespace CMM
