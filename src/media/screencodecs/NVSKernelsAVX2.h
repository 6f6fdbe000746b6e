// The AVX2 forms of the screen-codec kernels (NVSKernelsAVX2.cpp): for processors with AVX2 only
// (nvsKernelForms lists them where the processor has it).
#pragma once

#include "media/screencodecs/NVSBlocks.h"

void nvsInverseDCTTripleAVX2(const NVSBlock* quantLuminance, const NVSBlock* quantChrominance,
                             const NVSBlockTriple* coefficients, NVSBlockTriple* samples,
                             const NVSTransformConstants* constants);
void nvsYCbCrToBGRAAVX2(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                        const NVSColorConstants* constants);
void nvsYCbCrToRGBAAVX2(const NVSBlockTriple* samples, NVSPixelBlock* pixels,
                        const NVSColorConstants* constants);
