// The PostScript resources the generator sends in every job's prolog: the
// standard procedure set every drawing emitter calls, the short procedures
// and colour aliases of the compatibility set, and the error handler that
// prints an error page. Lines end with LF only.
#include "postscript/pslib_resources.h"

namespace postscript {

namespace {

// The body of the standard set; the line in front of it names it
// ("/QV_Standard_Proc "). One-letter procedures hold the drawing state,
// capitals draw, two-letter names transform, clip and carry data.
// gvB and gvE bracket what the driver defines for the rest of the job
// (fonts, their encodings) in global VM, where an application's restore
// does not reach; dfenc makes a re-encoded font in its base font's VM.
constexpr char kStandardProc[] = R"PS(200 dict dup begin
/bd {bind def} bind def
/MOVE 1 def
/Brush null def /Pen [0 /g] def
/bL 0 def /bT 0 def /bR 0 def /bB 0 def
/eW 0 def /eH 0 def /nPts 0 def /nBits 8 def /sW 0 def /sH 0 def /dW 0 def /dH 0 def
/FillMode 1 def /ClipMode 1 def /Model 0 def /ClipReg 0 def /CMap 0 def /ArcDir 1 def
/Transp 0 def /TPat 0 def /Rop 204 def /Dec [0 1] def
/DataProc {pop} def
/BlkStart 0 def /BlkH 0 def /BlkComp 0 def /BlkDec 0 def
/PatData [] def /PatB () def
/a {/ArcDir exch def} bd
/b {/bB exch def /bR exch def /bT exch def /bL exch def} bd
/c {/nPts exch def} bd
/d {/eH exch def /eW exch def} bd
/e {/ClipReg exch def} bd
/g {/dH exch def /dW exch def} bd
/h {/CMap exch def} bd
/i {/nBits exch def} bd
/j {/sW exch def} bd
/k {/sH exch def} bd
/l {DataProc} bd
/m {/TPat exch def} bd
/NumRd {currentfile token pop} bd
/ang {2 copy 0 eq exch 0 eq and {pop pop 0} {atan} ifelse} bd
/ctr {/cX bL bR add 2 div def /cY bT bB add 2 div def
 /rX bR bL sub 2 div def /rY bB bT sub 2 div def
 rX 0 eq {/rX 1e-6 def} if rY 0 eq {/rY 1e-6 def} if} bd
/rayA {cY sub rY div exch cX sub rX div ang} bd
/arcA {ctr rayA /a2 exch def rayA /a1 exch def
 matrix currentmatrix cX cY translate rX rY scale
 0 0 1 a1 a2 ArcDir 0 eq {arc} {arcn} ifelse setmatrix} bd
/A {arcA} bd
/C {arcA closepath} bd
/AA {ctr cX cY moveto arcA closepath} bd
/D {ctr matrix currentmatrix cX cY translate rX rY scale 1 0 moveto 0 0 1 0 360 arc closepath setmatrix} bd
/E {/Brush null def} bd
/F {255 div [exch /g] /Brush exch def} bd
/G {[exch /p] /Brush exch def} bd
/H {3 {255 div 3 1 roll} repeat [4 1 roll /r] /Brush exch def} bd
/I {/Pen null def} bd
/J {255 div [exch /g] /Pen exch def} bd
/K {pop [exch /p] /Pen exch def} bd
/L {3 {255 div 3 1 roll} repeat [4 1 roll /r] /Pen exch def} bd
/usepaint {aload pop dup /g eq {pop setgray} {/r eq {setrgbcolor} {/Pattern setcolorspace setcolor} ifelse} ifelse} bd
/brushcolour {Brush null eq {0 setgray} {Brush usepaint} ifelse} bd
/M {nPts {NumRd NumRd lineto} repeat} bd
/BZ {nPts 3 idiv {NumRd NumRd NumRd NumRd NumRd NumRd curveto} repeat} bd
/N {closepath /MOVE 1 def} bd
/O {newpath /MOVE 1 def} bd
/P {Rop 170 ne {
  Brush null ne {gsave Brush usepaint FillMode 1 eq {eofill} {fill} ifelse grestore} if
  Pen null ne {gsave Pen usepaint stroke grestore} if} if
 newpath /MOVE 1 def} bd
/Q {MOVE 1 eq {moveto /MOVE 0 def} {lineto} ifelse} bd
/BP {moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath} bd
/B {BP P} bd
/S {NumRd /sx exch def NumRd /sy exch def NumRd
 gsave brushcolour {NumRd sx add /sx exch def NumRd dup sx sy 3 -1 roll 1 rectfill sx add /sx exch def} repeat grestore} bd
/T {/FillMode exch def} bd
/U {/ClipMode exch def} bd
/V {setlinewidth} bd
/W {0 setdash} bd
/CB {ClipReg 1 eq {newpath BP AG} {initclip 4 2 roll rectclip /MOVE 1 def} ifelse} bd
/Y {initclip} bd
/Z {/Transp exch def} bd
/AB {/rX eW 2 div def /rY eH 2 div def
 rX 0 eq rY 0 eq or {bR bL sub bB bT sub bL bT BP} {
  matrix currentmatrix
  bL rX add bT moveto
  bR rX sub bT rY add rX rY 270 360 qa
  bR rX sub bB rY sub rX rY 0 90 qa
  bL rX add bB rY sub rX rY 90 180 qa
  bL rX add bT rY add rX rY 180 270 qa closepath setmatrix} ifelse} bd
/qa {/q2 exch def /q1 exch def /qy exch def /qx exch def
 matrix currentmatrix 3 1 roll translate qx qy scale 0 0 1 q1 q2 arc setmatrix} bd
/AC {scale} bd
/AD {rotate} bd
/AE {translate} bd
/AF {initmatrix} bd
/AG {initclip ClipReg 1 eq {65535 65535 -32768 -32768 BP eoclip} {ClipMode 0 eq {eoclip} {clip} ifelse} ifelse
 newpath /MOVE 1 def} bd
/AH {setlinecap} bd
/AI {setlinejoin} bd
/AJ {setmiterlimit} bd
/AK {/Model exch def Model 0 eq {/DeviceGray setcolorspace /Dec [0 1] def}
 {/DeviceRGB setcolorspace /Dec [0 1 0 1 0 1] def} ifelse} bd
/AL {/pal exch def pop /hi pal length 2 index 0 eq {1} {3} ifelse idiv 1 sub def
 [/Indexed 3 -1 roll 0 eq {/DeviceGray} {/DeviceRGB} ifelse hi pal] setcolorspace /Dec [0 hi] def} bd
/idec {CMap 1 eq {/Dec [0 1 nBits bitshift 1 sub] def} if} bd
/src {currentfile BlkDec 1 eq {/ASCIIHexDecode filter} if BlkDec 2 eq {/ASCII85Decode filter} if
 BlkComp 1 eq {/RunLengthDecode filter} if BlkComp 2 eq {<<>> /DCTDecode filter} if} bd
/eod {BlkDec 0 ne BlkComp 0 ne or} bd
/maskrop {Rop 34 eq Rop 136 eq or Rop 184 eq or Rop 186 eq or Rop 226 eq or nBits 1 eq and} bd
/imgblk {pop gsave currentpoint translate 0 BlkStart dH mul sH div translate
 dW BlkH dH mul sH div scale /s src def
 maskrop {brushcolour sW BlkH false [sW 0 0 BlkH 0 0] s imagemask}
 {<< /ImageType 1 /Width sW /Height BlkH /BitsPerComponent nBits /Decode Dec
     /ImageMatrix [sW 0 0 BlkH 0 0] /DataSource s >> image} ifelse
 eod {s flushfile} if grestore} bd
/AP {idec /ImgSave save def /DataProc /imgblk load def} bd
/AQ {/BlkDec exch def /BlkComp exch def /BlkH exch def /BlkStart exch def} bd
/AR {ImgSave restore newpath /MOVE 1 def} bd
/patblk {/s src def s exch string readstring pop /PatB exch def /PatData [PatData aload pop PatB] def
 eod {s flushfile} if} bd
/AM {idec /PatData [] def /DataProc /patblk load def} bd
/AN {AQ} bd
/AO {/DataProc {pop} def newpath /MOVE 1 def
 << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 dW dH] /XStep dW /YStep dH
    /PD PatData /PW sW /PH sH /PB nBits /PDec Dec /PCS currentcolorspace /PT TPat
    /PDW dW /PDH dH /PIx [0]
    /PSrc {PIx 0 get dup PD length lt {PD exch get PIx 0 2 copy get 1 add put} {pop ()} ifelse}
    /PaintProc {begin PIx 0 0 put PB 1 eq {PCS setcolorspace
       PT 0 eq {1 setcolor 0 0 PDW PDH rectfill} if 0 setcolor
       PDW PDH scale PW PH false [PW 0 0 PH 0 0] /PSrc load imagemask}
     {PCS setcolorspace PDW PDH scale << /ImageType 1 /Width PW /Height PH /BitsPerComponent PB
       /Decode PDec /ImageMatrix [PW 0 0 PH 0 0] /DataSource /PSrc load >> image} ifelse end} bind
 >> matrix makepattern} bd
/AS {showpage} bd
/R3 {/Rop exch def} bd
/bshow {/Sp exch def Bold 0 ne {1 1 3 {currentpoint gsave exch 2 index Bold mul 3 div add exch moveto Sp grestore pop} for} if Sp} bd
/pfill {Brush null ne {Brush dup length 1 sub get /p eq Transp 0 ne and currentfont /FontType get 3 ne and} {false} ifelse} bd
/cshow {/Kd exch def /Ix 0 def Str {1 string dup 0 4 -1 roll put
  dup gsave currentpoint newpath moveto false charpath fill grestore
  Kd 0 eq {stringwidth} {pop Kd 1 eq {Wd Ix get 0} {Kd 2 eq {0 Wd Ix get} {Wd Ix 2 mul get Wd Ix 2 mul 1 add get} ifelse} ifelse} ifelse
  rmoveto /Ix Ix 1 add def} forall} bd
/SH {/Bold exch def /Str exch def pfill {{0 cshow}} {{Str show}} ifelse bshow} bd
/XS {/Bold exch def /Wd exch def /Str exch def pfill {{1 cshow}} {{Str Wd xshow}} ifelse bshow} bd
/YS {/Bold exch def /Wd exch def /Str exch def pfill {{2 cshow}} {{Str Wd yshow}} ifelse bshow} bd
/XYS {/Bold exch def /Wd exch def /Str exch def pfill {{3 cshow}} {{Str Wd xyshow}} ifelse bshow} bd
/gvB {currentglobal true setglobal} bd
/gvE {setglobal} bd
/mappings currentglobal true setglobal 10 array exch setglobal def
/dfenc {dup cvn dup FontDirectory exch known {exch pop} {exch
 dup dup length 3 sub 3 getinterval cvi mappings exch get /dfE exch def
 dup length 3 sub 0 exch getinterval cvn findfont currentglobal 1 index gcheck setglobal exch
 dup length dict begin
 {1 index /FID ne {def} {pop pop} ifelse} forall
 dfE null ne {dfE length 0 gt {/Encoding dfE def} if} if
 currentdict end 2 index exch definefont pop setglobal} ifelse} bd
/DF {dup type /stringtype eq {dfenc} if findfont exch /FAng exch def exch
 1 index /FontType get 3 ne {FAng matrix rotate matrix concatmatrix} if makefont setfont} bd
/initmatrix {/PageMatrix where {/PageMatrix get setmatrix} {initmatrix} ifelse} bd
/initstate {0 0 0 0 b 0 0 d 0 c 8 i 0 j 0 k 0 0 g 1 T 1 U 0 AK [] W 0 V E 0 J 0 e 0 h 1 a 0 Z 0 m 204 R3 /MOVE 1 def} bd
end def
QV_Standard_Proc begin initstate end
)PS";

// The compatibility dictionary. sc takes red, green and blue as 0 to 255; each pass of its loop
// divides the top value and rolls it under the other two, so after three passes the order is red,
// green, blue again. FC, HC and PC only store a colour, and fC, hC and pC make the stored one
// current. EJ wraps showpage in gsave and grestore because showpage resets the graphics state. SM
// makes the unit 1/100 inch (72/100 = 0.72 point), turns by smO quarter turns, then moves the
// origin to a whole device pixel by rounding it in device space.
constexpr char kWin35Proc[] = R"PS(94 dict dup begin
/bd {bind def} bind def
/sc {3 {255 div 3 1 roll} repeat setrgbcolor} bd
/FC {3 array astore /fCv exch def} bd /fC {fCv aload pop sc} bd
/HC {3 array astore /hCv exch def} bd /hC {hCv aload pop sc} bd
/PC {3 array astore /pCv exch def} bd /pC {pCv aload pop sc} bd
/fCv [0 0 0] def /hCv [0 0 0] def /pCv [0 0 0] def
/SS {/SSv save def} bd
/RS {SSv restore} bd
/EJ {gsave showpage grestore} bd
/SM {/smO exch def 72 100 div dup scale smO 90 mul rotate
 0 0 transform round exch round exch itransform translate} bd
/FE {/feV exch def /feN exch def findfont dup length dict begin
 {1 index /FID ne {def} {pop pop} ifelse} forall /Encoding feV def currentdict end
 feN exch definefont pop} bd
/SJ {/sjN exch def /sjX exch def} bd
/sjX 0 def /sjN 0 def
/js {sjN 0 gt {sjX sjN div 0 32 4 -1 roll widthshow} {show} ifelse} bd
end def
)PS";

// For every error but a timeout: ends the page and prints the error, the
// offending command, the memory status and the three stacks on a new one.
constexpr char kErrorHandler[] = R"PS(errordict begin
/handleerror {
 $error begin newerror {
  /newerror false def errorname /timeout ne {
   showpage initgraphics /Times-Roman findfont 10 scalefont setfont
   /eY 700 def
   /eL {72 eY moveto show /eY eY 12 sub def eY 72 lt {showpage /eY 700 def} if} def
   /eS 128 string def
   /eV {dup type /stringtype ne {eS cvs} if eL} def
   (ERROR:) eL errorname eV (OFFENDING COMMAND:) eL /command load eV
   (VM STATUS:) eL vmstatus exch eS cvs eL eS cvs eL pop
   (OPERAND STACK:) eL /ostack where {pop ostack {eV} forall} if
   (EXECUTION STACK:) eL /estack where {pop estack {eV} forall} if
   (DICTIONARY STACK:) eL /dstack where {pop dstack {eV} forall} if
   showpage
  } if
 } if end
} bind def
end
)PS";

}  // namespace

// Images and patterns share one path through this text. AQ stores a block's start row, height,
// compression and encoding, then l runs DataProc, which AP sets to imgblk and AM to patblk. imgblk
// places a block by proportion: with sH 100 and dH 50, 40 rows starting at row 20 are offset by 10
// and drawn 20 high. flushfile runs only when a filter is in use, because s is otherwise
// currentfile itself and flushing that would swallow the rest of the job. The view's length leaves
// out the literal's closing zero byte, which must not enter the job.
std::string_view standardProcsetText() { return {kStandardProc, sizeof kStandardProc - 1}; }
// The text leaves its dictionary for the final def, so a name has to be on the stack in front of
// it. FE expects the base font name, the new name and the encoding array, in that order; it copies
// every entry but FID, since a font copy must not carry its source's FID into definefont. SJ
// stores an extra width and a count of blanks, and js spreads the width over character 32: 30 and
// 6 add 5 units to each blank. A count of 0 goes to plain show, which avoids a division by zero.
std::string_view win35ProcsetText() { return {kWin35Proc, sizeof kWin35Proc - 1}; }
// The handler clears newerror first, so a later call without a new error prints nothing. eL prints
// a line and steps down 12 points from 700; the 53rd line leaves eY at 64, below 72, and so starts
// a new page. eV shows strings as they are and converts other objects through the 128-byte eS. The
// command is fetched with load, because naming it directly could execute it. vmstatus gives level,
// used and maximum: the last two are printed and the level dropped. Each stack is looked up with
// where, so one that was not recorded is skipped.
std::string_view errorHandlerText() { return {kErrorHandler, sizeof kErrorHandler - 1}; }

}  // namespace postscript
