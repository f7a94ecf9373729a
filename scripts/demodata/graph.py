"""A small helper for writing ONNX graphs by hand: every call adds one node and
returns the name of its output, so a graph reads like the computation it holds."""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17


class Graph:
    def __init__(self, name):
        self.name = name
        self.nodes = []
        self.initializers = []
        self.inputs = []
        self.outputs = []
        self._count = 0

    def _fresh(self, hint):
        self._count += 1
        return "%s_%d" % (hint, self._count)

    def input(self, name, shape, elem_type=TensorProto.FLOAT):
        self.inputs.append(helper.make_tensor_value_info(name, elem_type, shape))
        return name

    def output(self, value, name, shape, elem_type=TensorProto.FLOAT):
        """Declares a graph output; the value is renamed through an Identity node."""
        self.nodes.append(helper.make_node("Identity", [value], [name]))
        self.outputs.append(helper.make_tensor_value_info(name, elem_type, shape))
        return name

    def const(self, value, dtype=np.float32, hint="const"):
        name = self._fresh(hint)
        self.initializers.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), name))
        return name

    def ints(self, *values):
        return self.const(list(values), np.int64, "ints")

    def op(self, op_type, *inputs, outputs=1, **attrs):
        names = [self._fresh(op_type.lower()) for _ in range(outputs)]
        self.nodes.append(helper.make_node(op_type, list(inputs), names, **attrs))
        return names[0] if outputs == 1 else names

    # Shorthands for the operators used most.
    def add(self, a, b):
        return self.op("Add", a, b)

    def sub(self, a, b):
        return self.op("Sub", a, b)

    def mul(self, a, b):
        return self.op("Mul", a, b)

    def div(self, a, b):
        return self.op("Div", a, b)

    def scalar(self, value):
        return self.const(value, np.float32, "scalar")

    def to_float(self, x):
        return self.op("Cast", x, to=TensorProto.FLOAT)

    def to_int(self, x):
        return self.op("Cast", x, to=TensorProto.INT64)

    def reshape(self, x, *shape):
        return self.op("Reshape", x, self.ints(*shape))

    def clip01(self, x):
        return self.op("Clip", x, self.scalar(0.0), self.scalar(1.0))

    def max_pool(self, x, kernel, stride=None, same=False):
        """Max pooling; with same=True the output keeps the input's size."""
        attrs = {"kernel_shape": list(kernel), "strides": list(stride or [1, 1])}
        if same:
            attrs["pads"] = [kernel[0] // 2, kernel[1] // 2, kernel[0] // 2, kernel[1] // 2]
        return self.op("MaxPool", x, **attrs)

    def avg_pool(self, x, kernel, stride=None, same=False):
        attrs = {"kernel_shape": list(kernel), "strides": list(stride or [1, 1])}
        if same:
            attrs["pads"] = [kernel[0] // 2, kernel[1] // 2, kernel[0] // 2, kernel[1] // 2]
            attrs["count_include_pad"] = 0
        return self.op("AveragePool", x, **attrs)

    def model(self, doc):
        graph = helper.make_graph(self.nodes, self.name, self.inputs, self.outputs, self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="lumitag-demo-data")
        model.ir_version = 8
        model.doc_string = doc
        onnx.checker.check_model(model, full_check=True)
        return model
