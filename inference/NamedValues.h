#pragma once

#include <string>
#include <vector>

// Anchor-grid detectors carry their strides in the input name, as in
// "strides=[8,16,32]", and the anchor sizes of each output in its name, as in
// "anchors=[10,13,16,30,33,23]".

// The numbers of a name that contains key (for example "strides=["): every
// key, every "]" and every space removed, the rest split at "," keeping empty
// parts, each part read as a float (a part that is no number reads as 0).
[[nodiscard]] std::vector<float> valuesInName(const std::string& name, const std::string& key);

// The values of every input name holding "strides=[", appended in input order.
[[nodiscard]] std::vector<float> stridesFromInputNames(const std::vector<std::string>& inputNames);

// One list per output name holding "anchors=[", in output order; other outputs get none.
[[nodiscard]] std::vector<std::vector<float>> anchorsFromOutputNames(const std::vector<std::string>& outputNames);
