// The platform serializer's side of the binary demo form: BinaryFormatter reads a
// file the game wrote and prints every field, or writes a record the game reads.
//   mono DemoPeer.exe read FILE     -> one "name=value" line per field and frame
//   mono DemoPeer.exe write FILE N  -> a record with N frames (see WriteSample)
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Runtime.Serialization;
using System.Runtime.Serialization.Formatters.Binary;
using System.Text;

[Serializable]
public class DemoFrame {
  public float t;
  public int x, y, z, rx, ry, s;
}

[Serializable]
public class DemoData {
  public string nick, mapname, flagId;
  public int avatarId, knifeId, capeId, gloveId, effectId, time, len, distance;
  public List<DemoFrame> frames;
  public string rankStr;
  public int rankIdx;
  public float finishTime, screenWidth, screenHeight;
  public string controlTypeStr;
  public int controlType;
  public string appVer;
}

// The game's files name their own library; its types are these.
sealed class GameTypes : SerializationBinder {
  public override Type BindToType(string assemblyName, string typeName) {
    if (typeName == "DemoData") return typeof(DemoData);
    if (typeName == "DemoFrame") return typeof(DemoFrame);
    if (typeName == "DemoFrame[]") return typeof(DemoFrame[]);
    if (typeName.StartsWith("System.Collections.Generic.List`1[[DemoFrame")) return typeof(List<DemoFrame>);
    return Type.GetType(typeName + ", " + assemblyName);
  }
}

public static class DemoPeer {
  static string F(float v) { return BitConverter.ToInt32(BitConverter.GetBytes(v), 0).ToString(CultureInfo.InvariantCulture); }

  public static int Main(string[] args) {
    var bf = new BinaryFormatter();
    bf.Binder = new GameTypes();
    if (args.Length == 2 && args[0] == "read") {
      DemoData d;
      using (var fs = File.OpenRead(args[1])) d = (DemoData)bf.Deserialize(fs);
      var o = new StringBuilder();
      o.Append("nick=" + d.nick + "\n");
      o.Append("mapname=" + d.mapname + "\nflagId=" + d.flagId + "\n");
      o.Append("ints=" + string.Join(",", new[] { d.avatarId, d.knifeId, d.capeId, d.gloveId, d.effectId, d.time, d.len,
                                                  d.distance, d.rankIdx, d.controlType }) + "\n");
      o.Append("rankStr=" + d.rankStr + "\ncontrolTypeStr=" + d.controlTypeStr + "\nappVer=" + d.appVer + "\n");
      o.Append("floats=" + F(d.finishTime) + "," + F(d.screenWidth) + "," + F(d.screenHeight) + "\n");
      o.Append("frames=" + d.frames.Count + "\n");
      foreach (var f in d.frames)
        o.Append(F(f.t) + "," + f.x + "," + f.y + "," + f.z + "," + f.rx + "," + f.ry + "," + f.s + "\n");
      var stdout = new StreamWriter(Console.OpenStandardOutput(), new UTF8Encoding(false));
      stdout.Write(o.ToString());
      stdout.Flush();
      return 0;
    }
    if (args.Length == 3 && args[0] == "write") {
      int n = int.Parse(args[2], CultureInfo.InvariantCulture);
      var d = new DemoData();
      d.nick = "Ünïcødé ✓ 忍者";
      d.mapname = "Speedrun-Starlight";
      d.flagId = "";               // the same empty string object twice: a reference in the stream
      d.controlTypeStr = "";
      d.rankStr = null;            // a null string reads as empty
      d.appVer = "mono";
      d.avatarId = 7; d.knifeId = 4; d.capeId = -1; d.gloveId = 3; d.effectId = 2; d.len = n; d.rankIdx = 18;
      d.controlType = 4; d.finishTime = 61.25f; d.screenWidth = 1280; d.screenHeight = 720;
      d.frames = new List<DemoFrame>(n + 100);  // spare capacity: a run of nulls after the frames
      for (int k = 0; k < n; k++) {
        var f = new DemoFrame();
        f.t = (k + 1) / 60f; f.x = k * 1000 - 50000; f.y = -k; f.z = int.MaxValue - k; f.rx = 35000000; f.ry = k * 7;
        f.s = k % 500;
        d.frames.Add(f);
      }
      using (var fs = File.Create(args[1])) bf.Serialize(fs, d);
      return 0;
    }
    Console.Error.WriteLine("usage: DemoPeer.exe read FILE | write FILE N");
    return 2;
  }
}
