#pragma once
// MPEG-1 video decoder: sequence, group-of-pictures, picture and slice layers, I, P, B and D
// pictures, reordering into display order.
#include <cstdint>
#include <vector>

#include "video/mpeg1/Mpeg1.h"
#include "video/mpeg1/Mpeg1Bits.h"
#include "video/mpeg1/Mpeg1Demux.h"

namespace vesk::mpeg1 {

class VideoDecoder {
public:
    VideoDecoder();

    // Reads units of `stream` until the sequence header has been parsed; false when more data is needed.
    bool ReadSequenceHeader(ElementaryStream& stream, bool streamEnded);
    bool HasSequenceHeader() const { return width_ > 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    double Rate() const { return rate_; }

    enum class Status { Frame, NeedData, Ended };
    // Decodes until the next picture in display order is complete. `streamEnded` says that no more
    // bytes will arrive, so the last units are decoded and the last reference picture is shown.
    Status Decode(ElementaryStream& stream, bool streamEnded);
    // The frame made by the last Decode that returned Frame. `startTime` is subtracted from time stamps.
    const Mpeg1Frame& Frame() const { return frame_; }
    void SetStartTime(double startTime) { startTime_ = startTime; }

    // Back to the state before the first unit (the sequence header is kept).
    void Reset();

private:
    struct Picture {
        std::vector<std::uint8_t> y, cb, cr;
        double pts = NoTimeStamp;
        int type = 0;
    };
    struct MotionVector {
        int x = 0, y = 0;         // half-pel units
        int predX = 0, predY = 0; // predictors for the next vector (before full-pel scaling)
        void Reset() { *this = MotionVector{}; }
    };

    bool ParseSequenceHeader(const std::uint8_t* data, std::size_t size);
    void StartPicture(const std::uint8_t* data, std::size_t size, double pts);
    void DecodeSlice(const std::uint8_t* data, std::size_t size, int row);
    bool DecodeMacroblock(BitReader& bits, int address);
    void SkipMacroblock(int address);
    bool DecodeMotionVector(BitReader& bits, int fCode, bool fullPel, MotionVector& vector);
    void Predict(int address, const Picture& reference, const MotionVector& vector, bool average);
    bool DecodeIntraBlock(BitReader& bits, int block, std::uint8_t* destination, int stride);
    bool DecodePredictedBlock(BitReader& bits, std::uint8_t* destination, int stride);
    bool DecodeDcTerm(BitReader& bits, int block);
    void UpdateQuantiserTables();
    void ClearCoefficients();
    std::uint8_t* BlockDestination(int address, int block, int& stride);
    // Ends the picture being decoded; true when that makes a frame ready for display.
    bool FinishPicture();
    void Show(const Picture& picture);
    Picture* FreePicture();
    void AllocatePlanes();

    // Sequence
    int width_ = 0, height_ = 0;
    int mbWidth_ = 0, mbHeight_ = 0;
    double rate_ = 0.0;
    bool foreignSequence_ = false; // the last sequence header disagreed with the first
    std::uint8_t intraMatrix_[64] = {}; // in the order of coefficients_
    std::uint8_t nonIntraMatrix_[64] = {};

    // Three picture buffers: the two references and the one being decoded.
    Picture pictures_[3];
    Picture* older_ = nullptr;  // forward reference of B pictures
    Picture* newer_ = nullptr;  // reference of P pictures, backward reference of B pictures
    bool newerPending_ = false; // the newer reference has not been shown yet
    Picture* current_ = nullptr;
    bool pictureOpen_ = false;

    // Picture header
    int pictureType_ = 0;
    int forwardFCode_ = 1, backwardFCode_ = 1;
    bool fullPelForward_ = false, fullPelBackward_ = false;

    // Slice and macroblock state
    int quantizerScale_ = 1;
    int dcPredictor_[3] = {1024, 1024, 1024};
    MotionVector forwardVector_, backwardVector_;
    bool previousForward_ = false, previousBackward_ = false; // prediction of the previous macroblock
    std::size_t sliceLimit_ = 0;
    alignas(16) std::int16_t coefficients_[64] = {}; // column by column, see InverseDct
    int intraQuantiser_[64] = {};    // quantiser scale x matrix, in the order of coefficients_
    int nonIntraQuantiser_[64] = {};
    int quantiserTablesScale_ = -1;

    // Output
    Mpeg1Frame frame_;
    double startTime_ = 0.0;
    double lastShownTime_ = 0.0;
    bool shownAny_ = false;
    std::uint64_t scanOffset_ = 0; // stream offset from which to look for the end of the current unit
};

} // namespace vesk::mpeg1
