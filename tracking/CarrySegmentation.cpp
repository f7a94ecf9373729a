/*
 * Builds a segmenter closure that prompts the decoder with the carried box converted to pixels.
 */
#include "tracking/CarrySegmentation.h"

CarrySegmenter samCarrySegmenter(SamDecoder& decoder, const ImageEmbedding& embedding, cv::Size frameSize)
{
    return [&decoder, &embedding, frameSize](const BoundingBox& box) -> std::optional<std::vector<Contour>> {
        const cv::Rect prompt = toPixelRect(box, frameSize.width, frameSize.height);
        // A box with no pixel area yields nullopt, so carryToFrame keeps the moved outline.
        if (prompt.width <= 0 || prompt.height <= 0)
            return std::nullopt;
        SamPrompt request;
        request.boxes.emplace_back(prompt);
        return decoder.decode(frameSize, embedding, request, 0.5f);
    };
}
