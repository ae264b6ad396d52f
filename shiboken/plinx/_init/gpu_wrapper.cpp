// plinx._init.GPU: the GPU devices that scripts choose from.

#include "plinx__init_python.h"

#include "Python/GpuDevices.h"

using namespace Binding;

// Sets up a documented Python namespace "GPU" on the given module and binds four static methods to
// GPU's functions. One lists the device names. Two map a device name to its device id or its
// platform id. One maps a platform id and device id pair back to a name. Each binding gives its
// parameters Python keyword names. introduce is called last, once every method has been added.
void init_GPU(PyObject* module)
{
    Namespace type(module, plinx__init::module, "GPU");
    type.doc("The GPU (OpenCL) devices the application can use (functions only). Each\n"
             "device has a name unique in the list (\"Card\", \"Card #2\", ...).");
    type.staticMethod("available_gpu_devices", &GPU::available_gpu_devices,
        doc("The names of the usable devices, the default device's first."));
    type.staticMethod("get_gpu_device_id", &GPU::get_gpu_device_id, "name",
        doc("The device id of the device named `name` (exactly); the default\n"
            "device's for an unknown name."));
    type.staticMethod("get_gpu_device_name_by_id", &GPU::get_gpu_device_name_by_id, "platform_id", "device_id",
        doc("The name of the device with these platform and device ids; the default\n"
            "device's name when none has them."));
    type.staticMethod("get_gpu_platform_id", &GPU::get_gpu_platform_id, "name",
        doc("The platform id of the device named `name` (exactly); the default\n"
            "device's for an unknown name."));
    type.introduce();
}
