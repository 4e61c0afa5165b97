#pragma once
// A session description (SDP) as a WHIP or WHEP exchange carries it, read just far enough for what
// the WebRTC session checks and edits: the session lines, then one media section per line that
// begins with "m=", holding the lines after it. Lines are separated by CRLF and kept as written,
// so text() gives back the parsed text exactly (a final CRLF included) apart from the edits.
// It does not validate SDP: a text that is not one is kept line by line all the same.
#include <optional>
#include <string>
#include <vector>

class Sdp {
public:
    class MediaSection {
    public:
        explicit MediaSection(std::string mediaLine) : mediaLine_(std::move(mediaLine)) {}

        const std::string& mediaLine() const { return mediaLine_; }
        const std::vector<std::string>& lines() const { return lines_; }
        void addLine(std::string line) { lines_.push_back(std::move(line)); }

        bool isVideo() const;
        // The payload types the m= line lists (its fields from the fourth on); none when it has
        // three fields or fewer.
        std::vector<std::string> payloadTypes() const;
        // What the first "a=rtpmap:" line of the payload type says after it ("H264/90000").
        std::optional<std::string> rtpmapOf(const std::string& payloadType) const;

        // Reorders the m= line: the payload types whose rtpmap names the encoding (any case, such as
        // "H264"), and those associated with one of them by an "apt=" format parameter
        // (retransmission, FEC), go first; both groups keep their order. False and unchanged when
        // the m= line lists no payload type or none has the encoding.
        bool preferEncoding(const std::string& encodingName);
        // The rtpmap of the first payload type of the m= line names the encoding.
        bool leadsWithEncoding(const std::string& encodingName) const;

    private:
        std::vector<std::string> mediaLineFields() const;

        std::string mediaLine_;
        std::vector<std::string> lines_;
    };

    static Sdp parse(const std::string& text);
    std::string text() const;

    // The first section whose m= line is a video one; null when there is none.
    MediaSection* firstVideoSection();

private:
    std::vector<std::string> sessionLines_;
    std::vector<MediaSection> sections_;
};
