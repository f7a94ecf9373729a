"""Meta files (*.meta.json) for the demo detector and the keypoint example."""

import json

from . import figure


def person_class():
    return {
        "Name": "person",
        "Keypoints": {
            "Names": list(figure.KEYPOINT_NAMES),
            "Connections": [list(pair) for pair in figure.SKELETON],
        },
    }


def write_meta(path, model_rel_path, classes):
    """Writes a meta file the way the program itself writes one: keys in a fixed
    order, one space of indentation per level, UTF-8 as it is."""
    meta = {"ModelRelPath": model_rel_path, "Classes": classes}
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(meta, indent=1, ensure_ascii=False))
        f.write("\n")
