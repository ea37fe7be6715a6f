#version 450 core
// Full-screen quad of a render target: corners at +-1, texture coordinates 0 to 1. What the last
// pass without UI derives from its uniforms is derived here, once per corner, and handed on flat or
// interpolated: the software rasteriser pays for every uniform a fragment reads.
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUV;

uniform int sceneLayerIndex;
uniform int blurLayerIndex;
uniform float bloomIntensity;
uniform vec2 vignetteCenter;
// Worked out once per frame from the camera's vignette: the strength within 0 ... 1, and the slope
// of the darkening over the distance from the centre (1 / (inner radius - outer radius)).
uniform float vignetteStrength;
uniform float vignetteRamp;

out vec2 vUV;
out vec2 vFromCentre;  // the point's offset from the vignette centre
flat out vec2 vLayers; // scene, blur
flat out vec3 vPost;   // bloom factor, vignette strength, vignette ramp

// An intensity of 7 gives a soft glow rather than a white-out.
const float bloomScale = 0.02;

void main() {
    vUV = aUV;
    vFromCentre = aUV - vignetteCenter;
    vLayers = vec2(float(sceneLayerIndex), float(blurLayerIndex));
    vPost = vec3(bloomIntensity * bloomScale, vignetteStrength, vignetteRamp);
    gl_Position = vec4(aPosition, 1.0);
}
