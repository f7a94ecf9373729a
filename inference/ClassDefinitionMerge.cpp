/*
 * Merges one class definition into a list by name. Every entry whose name matches gains the
 * keypoint names and connections it lacks, since the loop does not stop at the first match. The
 * definition is appended whole only when no name matched.
 */
#include "inference/ClassDefinitionMerge.h"

#include <algorithm>

void mergeClassDefinition(std::vector<ClassDefinition>& definitions, const ClassDefinition& definition)
{
    bool found = false;
    for (auto& known : definitions) {
        if (known.Name != definition.Name)
            continue;
        found = true;
        auto& names = known.Keypoints.Names;
        for (const auto& name : definition.Keypoints.Names) {
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        auto& connections = known.Keypoints.Connections;
        for (const auto& connection : definition.Keypoints.Connections) {
            // A connection counts as present when it or its reverse is already listed, so (2, 5)
            // is not added beside an existing (5, 2).
            const auto swapped = std::make_pair(connection.second, connection.first);
            if (std::find(connections.begin(), connections.end(), connection) == connections.end()
                && std::find(connections.begin(), connections.end(), swapped) == connections.end())
                connections.push_back(connection);
        }
    }
    if (!found)
        definitions.push_back(definition);
}
