# cmake -DFFMPEG=ffmpeg -DDEMO_CARD=dir -DOUT=dir -DTAKES=n -P MakeJourneyCard.cmake
#
# The card the user journeys insert: the demo library's card, plus
#  - "Harbour Ensemble/Tidal Suite": one continuous sweep cut into three FLAC
#    tracks at odd sample counts, so any sample lost, repeated or padded at a
#    track change shows in the captured audio;
#  - "Test Signals/Pink Noise": 16 s of pink noise well below full scale, a
#    flat reference for measuring what the equaliser does to each band;
#  - "录音/Take NNNN.wav": TAKES untagged field recordings (one short file
#    linked under many names), enough files for the scan to take seconds and
#    show its percentage. The folder gives the album its Chinese name.
# Built beside OUT and moved into place at the end.
foreach(v FFMPEG DEMO_CARD OUT TAKES)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "MakeJourneyCard.cmake needs -D${v}=...")
  endif()
endforeach()
set(building ${OUT}.building)
file(REMOVE_RECURSE ${building})
file(MAKE_DIRECTORY ${building})

# The demo's files, linked (copied where links are not possible).
file(GLOB_RECURSE demo_files RELATIVE ${DEMO_CARD} ${DEMO_CARD}/*)
if(NOT demo_files)
  message(FATAL_ERROR "no demo card in ${DEMO_CARD}")
endif()
foreach(f ${demo_files})
  get_filename_component(d ${building}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${d})
  file(CREATE_LINK ${DEMO_CARD}/${f} ${building}/${f} COPY_ON_ERROR)
endforeach()

function(ffmpeg)
  execute_process(COMMAND ${FFMPEG} -hide_banner -loglevel error -nostdin -y ${ARGN}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ffmpeg ${ARGN} failed (${status})")
  endif()
endfunction()

# A sweep whose phase runs on across the cuts: left rises from 220 Hz, right
# from 330 Hz, with a slow swell, so no two neighbouring stretches are alike.
set(suite ${building}/Harbour\ Ensemble/Tidal\ Suite)
file(MAKE_DIRECTORY ${suite})
set(sweep "aevalsrc=0.45*sin(2*PI*(220*t+35*t*t))*(0.7+0.3*sin(2*PI*0.4*t))|0.45*sin(2*PI*(330*t+25*t*t))*(0.7+0.3*cos(2*PI*0.3*t)):s=44100:d=12")
set(cuts 0 132317 264001 529200)
set(titles "I. Ebb" "II. Slack Water" "III. Flood")
foreach(i 0 1 2)
  math(EXPR next "${i} + 1")
  math(EXPR track "${i} + 1")
  list(GET cuts ${i} from)
  list(GET cuts ${next} to)
  list(GET titles ${i} title)
  ffmpeg(-f lavfi -i "${sweep}" -af "atrim=start_sample=${from}:end_sample=${to}" -c:a flac -sample_fmt s16
         -metadata "title=${title}" -metadata "artist=Harbour Ensemble" -metadata "album=Tidal Suite"
         -metadata "genre=Classical" -metadata "date=2026" -metadata "track=${track}"
         "${suite}/0${track} ${title}.flac")
endforeach()

set(signals ${building}/Test\ Signals)
file(MAKE_DIRECTORY ${signals})
ffmpeg(-f lavfi -i "anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=16:seed=7"
       -af "aformat=channel_layouts=stereo" -c:a flac -sample_fmt s16
       -metadata "title=Pink Noise" -metadata "artist=Test Signals" -metadata "album=Test Signals"
       -metadata "track=1" "${signals}/01 Pink Noise.flac")

set(takes ${building}/录音)
file(MAKE_DIRECTORY ${takes})
ffmpeg(-f lavfi -i "sine=frequency=880:sample_rate=8000:duration=1" -c:a pcm_s16le ${takes}/Take\ 0001.wav)
foreach(n RANGE 2 ${TAKES})
  string(LENGTH "${n}" digits)
  set(name "${n}")
  while(digits LESS 4)
    set(name "0${name}")
    math(EXPR digits "${digits} + 1")
  endwhile()
  file(CREATE_LINK ${takes}/Take\ 0001.wav "${takes}/Take ${name}.wav" COPY_ON_ERROR)
endforeach()

file(REMOVE_RECURSE ${OUT})
file(RENAME ${building} ${OUT})
