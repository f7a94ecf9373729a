/*
 * Gives the meta types field-by-field equality, with each != as the negation of the matching ==,
 * and joins a meta file's folder with its model's relative path.
 */
#include "annotation/DetectorMeta.h"

bool operator==(const KeypointSchema& a, const KeypointSchema& b)
{
    return a.Names == b.Names && a.Connections == b.Connections;
}

bool operator==(const ClassDefinition& a, const ClassDefinition& b)
{
    return a.Name == b.Name && a.Keypoints == b.Keypoints;
}

bool operator==(const DetectorMeta& a, const DetectorMeta& b)
{
    return a.ModelRelPath == b.ModelRelPath && a.Classes == b.Classes;
}

bool operator!=(const KeypointSchema& a, const KeypointSchema& b)
{
    return !(a == b);
}

bool operator!=(const ClassDefinition& a, const ClassDefinition& b)
{
    return !(a == b);
}

bool operator!=(const DetectorMeta& a, const DetectorMeta& b)
{
    return !(a == b);
}

std::string modelFilePath(const std::string& metaFilePath, const DetectorMeta& meta)
{
    // A bare file name lies in the current folder.
    std::string folder = ".";
    const auto last = metaFilePath.find_last_of("/\\");
    if (last != std::string::npos) {
        folder = metaFilePath.substr(0, last);
        // Repeated separators go too: "models//det.meta.json" gives the folder "models". A meta
        // file at "/det.meta.json" leaves an empty folder, so the result is "/" followed by
        // ModelRelPath.
        while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
    }
    return folder + "/" + meta.ModelRelPath;
}
