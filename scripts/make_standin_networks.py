#!/usr/bin/python3
"""Writes the two stand-in networks that Synaptor embeds when no real ones are given.

They are NOT trained models. They have the input and output names and shapes the
library expects and simple, deterministic weights, so that the library, its device
choice and its callers can be built and tested end to end:

classification  "input" f32 1x3x224x224 (normalised RGB planes)
                -> GlobalAveragePool -> Flatten -> Gemm 3->36 -> "output" f32 1x36
                Raw scores (the library applies the softmax), linear in the mean
                normalised colour. With redness r = m0 - (m1 + m2) / 2 of the mean
                colour m: class 1 scores 2 r, class 2 scores 1.8 r, class 0 scores -2 r,
                classes 3..35 have the constant scores -1, -1.05, ..., -2.6.
                A red image therefore votes in vivo (classes 1 and 2), a grey one in
                vitro (class 0).

segmentation    "input_1" f32 1x128x128x3 (RGB scaled to [0, 1], NHWC)
                -> MatMul 3->1 -> Add -> Sigmoid -> "output" f32 1x128x128x1
                sigmoid(10 (red - blue) - 3): above 0.9 where red exceeds blue by
                more than about 0.52.

Usage: make_standin_networks.py --classification OUT.onnx --segmentation OUT.onnx
"""
import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 11
IR_VERSION = 7


def save(graph, path):
    model = helper.make_model(graph, producer_name="synaptor-standin",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(model.SerializeToString())
    os.replace(tmp, path)


def classification():
    redness = np.array([1.0, -0.5, -0.5], dtype=np.float32)
    # One row of weights per class (Gemm with transB).
    weights = np.zeros((36, 3), dtype=np.float32)
    weights[0] = -2.0 * redness
    weights[1] = 2.0 * redness
    weights[2] = 1.8 * redness
    bias = np.zeros(36, dtype=np.float32)
    bias[3:] = -1.0 - 0.05 * np.arange(33, dtype=np.float32)
    nodes = [
        helper.make_node("GlobalAveragePool", ["input"], ["pooled"]),
        helper.make_node("Flatten", ["pooled"], ["mean_colour"], axis=1),
        helper.make_node("Gemm", ["mean_colour", "weights", "bias"], ["output"], transB=1),
    ]
    return helper.make_graph(
        nodes, "classification_standin",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 224, 224])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 36])],
        [numpy_helper.from_array(weights, "weights"), numpy_helper.from_array(bias, "bias")])


def segmentation():
    weights = np.array([[10.0], [0.0], [-10.0]], dtype=np.float32)
    bias = np.array([-3.0], dtype=np.float32)
    nodes = [
        helper.make_node("MatMul", ["input_1", "weights"], ["logit_raw"]),
        helper.make_node("Add", ["logit_raw", "bias"], ["logit"]),
        helper.make_node("Sigmoid", ["logit"], ["output"]),
    ]
    return helper.make_graph(
        nodes, "segmentation_standin",
        [helper.make_tensor_value_info("input_1", TensorProto.FLOAT, [1, 128, 128, 3])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 128, 128, 1])],
        [numpy_helper.from_array(weights, "weights"), numpy_helper.from_array(bias, "bias")])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--classification", required=True)
    parser.add_argument("--segmentation", required=True)
    args = parser.parse_args()
    save(classification(), args.classification)
    save(segmentation(), args.segmentation)


if __name__ == "__main__":
    main()
