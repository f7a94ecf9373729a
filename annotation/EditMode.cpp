/*
 * Maps each edit mode to its display name; a value outside the enumeration also gives "Default".
 */
#include "annotation/EditMode.h"

const char* editModeName(EditMode mode)
{
    switch (mode) {
    case EditMode::Default:
        return "Default";
    case EditMode::Keypoint:
        return "Keypoint";
    case EditMode::Segmentation:
        return "Segmentation";
    }
    return "Default";
}
