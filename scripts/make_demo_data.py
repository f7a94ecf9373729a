#!/usr/bin/python3
"""Generates Lumitag's shipped demo data under data/:

- the data-root marker data/Lumitag.data;
- the demo images Lumitag/DemoImages/PersonKeypointDetection/demo0*.jpg, synthetic
  scenes drawn here, and tests/fixtures/demo_scenes.json describing what was drawn;
- the demo person keypoint detector Lumitag/DNN-Models/PersonKeypointDetection/
  CocoPersonKeypointDetection.onnx with its meta file;
- the demo segment-anything pair Lumitag/DNN-Models/QuickSegmentation/encoder.onnx
  and decoder.onnx;
- the example keypoint meta file Lumitag/Configs/Meta/coco.keypoint.meta.json.

The models are built from standard ONNX operators, without learned weights: they
work on the demo images and are no substitute for trained networks.

Run it with Debian's Python (python3-onnx and python3-numpy):
    /usr/bin/python3 scripts/make_demo_data.py [--build-dir build]

The JPEG files are written by the project's own OpenCV converter
(tools/convert_image.cpp), which this script builds in the given build directory.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import onnx  # noqa: E402

from demodata import detector, metafiles, pngfile, scene, segmentation  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "data")
LUMITAG = os.path.join(DATA, "Lumitag")
IMAGE_DIR = os.path.join(LUMITAG, "DemoImages", "PersonKeypointDetection")
DETECTOR_DIR = os.path.join(LUMITAG, "DNN-Models", "PersonKeypointDetection")
DETECTOR_NAME = "CocoPersonKeypointDetection"
SEGMENTATION_DIR = os.path.join(LUMITAG, "DNN-Models", "QuickSegmentation")
JPEG_QUALITY = 92


def converter(build_dir):
    subprocess.run(["cmake", "--build", build_dir, "--target", "lumitag_convert_image"], check=True)
    return os.path.join(build_dir, "tools", "lumitag_convert_image")


def make_images(build_dir):
    tool = converter(build_dir)
    os.makedirs(IMAGE_DIR, exist_ok=True)
    description = {}
    with tempfile.TemporaryDirectory() as tmp:
        for seed, name in enumerate(sorted(scene.SCENES)):
            rgb, objects = scene.render(name, seed)
            png = os.path.join(tmp, name + ".png")
            pngfile.write_png(png, rgb)
            subprocess.run([tool, png, os.path.join(IMAGE_DIR, name + ".jpg"), str(JPEG_QUALITY)], check=True)
            description[name + ".jpg"] = {"width": scene.WIDTH, "height": scene.HEIGHT, "objects": objects}
    write_scene_description(os.path.join(ROOT, "tests", "fixtures", "demo_scenes.json"), description)


def write_scene_description(path, description):
    """One object per line keeps the file short and its diffs readable."""
    lines = ["{"]
    for i, (image, info) in enumerate(sorted(description.items())):
        lines.append(' "%s": {"width": %d, "height": %d, "objects": [' % (image, info["width"], info["height"]))
        objects = [json.dumps(obj, separators=(", ", ": ")) for obj in info["objects"]]
        lines.append(",\n".join("  " + text for text in objects))
        lines.append(" ]}" + ("," if i + 1 < len(description) else ""))
    lines.append("}")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def make_detector():
    os.makedirs(DETECTOR_DIR, exist_ok=True)
    onnx.save(detector.build(), os.path.join(DETECTOR_DIR, DETECTOR_NAME + ".onnx"))
    metafiles.write_meta(os.path.join(DETECTOR_DIR, DETECTOR_NAME + ".meta.json"), DETECTOR_NAME + ".onnx",
                         [metafiles.person_class()])


def make_segmentation():
    os.makedirs(SEGMENTATION_DIR, exist_ok=True)
    onnx.save(segmentation.build_encoder(), os.path.join(SEGMENTATION_DIR, "encoder.onnx"))
    onnx.save(segmentation.build_decoder(), os.path.join(SEGMENTATION_DIR, "decoder.onnx"))


def make_meta_examples():
    meta_dir = os.path.join(LUMITAG, "Configs", "Meta")
    os.makedirs(meta_dir, exist_ok=True)
    metafiles.write_meta(os.path.join(meta_dir, "coco.keypoint.meta.json"),
                         "../../DNN-Models/PersonKeypointDetection/CocoPersonKeypointDetection.onnx",
                         [metafiles.person_class()])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"),
                        help="configured CMake build directory used to build the image converter")
    args = parser.parse_args()
    os.makedirs(DATA, exist_ok=True)
    open(os.path.join(DATA, "Lumitag.data"), "a").close()
    os.makedirs(os.path.join(ROOT, "tests", "fixtures"), exist_ok=True)
    make_images(args.build_dir)
    make_detector()
    make_segmentation()
    make_meta_examples()


if __name__ == "__main__":
    main()
