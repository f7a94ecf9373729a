#pragma once

// Annotations made in one line and boxes compared field by field, for the
// tests of every folder.

#include "annotation/Annotation.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// Each field of actual equals expected as floats compare in tests (within
// four units in the last place); a failure names the field.
inline void expectBox(const BoundingBox& actual, const BoundingBox& expected)
{
    EXPECT_FLOAT_EQ(actual.x_c, expected.x_c);
    EXPECT_FLOAT_EQ(actual.y_c, expected.y_c);
    EXPECT_FLOAT_EQ(actual.width, expected.width);
    EXPECT_FLOAT_EQ(actual.height, expected.height);
}

// An annotation with this box, these class entries and this instance id.
inline Annotation annotationWith(BoundingBox box, std::initializer_list<ClassEntry> classes = {}, int id = -1)
{
    Annotation result;
    result.rect = box;
    for (const ClassEntry& entry : classes)
        result.classes.insert(entry);
    result.id = id;
    return result;
}

// An annotation with this box and a class entry of confidence conf for each name.
inline Annotation annotationNamed(BoundingBox box, const std::vector<std::string>& classNames = {}, float conf = 1.0f)
{
    Annotation result;
    result.rect = box;
    for (const std::string& name : classNames)
        result.classes.insert(ClassEntry { name, conf, {} });
    return result;
}
